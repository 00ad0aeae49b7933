/*
 * Converts between the web records' member values and nlohmann JSON, and parses reply text under
 * bounds on value count, list length and nesting depth. parse runs nlohmann's SAX reader into
 * BoundedBuilder, which counts each event before passing it to nlohmann's DOM builder, so an
 * oversized reply stops before its memory is spent. Reading is lenient for integers and texts but
 * strict for amounts and Booleans.
 */
#include "web/json_mapping.h"

#include <QLocale>

#include <charconv>
#include <limits>

namespace quil::json {

namespace {

QString nameOf(const char *name)
{
    return QString::fromLatin1(name);
}

[[noreturn]] void raise(const QString &message)
{
    throw EQuilJsonException(message);
}

QString notAssigned(const char *kind)
{
    return QStringLiteral("%1 not assigned").arg(QLatin1String(kind));
}

[[noreturn]] void raiseInvalidValue(const char *name)
{
    raise(QStringLiteral("Invalid value for property %1").arg(nameOf(name)));
}

[[noreturn]] void raiseWrongKind(const char *name, const char *expected, const Json &got)
{
    raise(QStringLiteral("Cannot deserialize [%1], expected [%2] got [%3]")
              .arg(nameOf(name), QLatin1String(expected), QLatin1String(got.type_name())));
}

bool fitsInt32(std::int64_t n)
{
    return n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max();
}

// from_chars must consume the whole text: "12" gives 12, while " 12", "+12", "12a" or a value
// beyond 32 bits give 0.
std::int32_t int32FromText(std::string_view text)
{
    std::int32_t n = 0;
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, n);
    return result.ec == std::errc() && result.ptr == end ? n : 0;
}

// The value's text read as a 32-bit integer. A fraction's text ("12.0") is no integer,
// nor are null and the Booleans, so they read as 0 like any other text.
std::int32_t int32Of(const Json &value)
{
    switch (value.type()) {
    // Only negatives take this branch, since nlohmann stores non-negative integers as
    // number_unsigned; one below the 32-bit range reads as 0, not wrapped.
    case Json::value_t::number_integer: {
        const auto n = value.get<std::int64_t>();
        return fitsInt32(n) ? static_cast<std::int32_t>(n) : 0;
    }
    case Json::value_t::number_unsigned: {
        const auto n = value.get<std::uint64_t>();
        // 3000000000, for one, is beyond the 32-bit range and reads as 0.
        return n <= std::uint64_t(std::numeric_limits<std::int32_t>::max()) ? static_cast<std::int32_t>(n) : 0;
    }
    case Json::value_t::string:
        return int32FromText(value.get_ref<const std::string &>());
    default:
        return 0;
    }
}

QString countText(std::size_t n)
{
    // Brazilian grouping for the Portuguese limit messages: 100000 reads "100.000".
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(qulonglong(n));
}

// Builds the value as nlohmann's own parser does, counting as it goes, and stops at the
// first value beyond the bounds, before their memory is spent: a record takes hundreds of
// bytes where its JSON text can take three ("{},").
class BoundedBuilder {
public:
    // With exceptions off, the DOM builder reports failure through its return value, as the SAX
    // callbacks below need.
    explicit BoundedBuilder(Json &result)
        : m_dom(result, /*allow_exceptions=*/false)
    {
    }

    bool null() { return counted() && m_dom.null(); }
    bool boolean(bool value) { return counted() && m_dom.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return counted() && m_dom.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return counted() && m_dom.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t &text) { return counted() && m_dom.number_float(value, text); }
    bool string(Json::string_t &value) { return counted() && m_dom.string(value); }
    bool binary(Json::binary_t &value) { return counted() && m_dom.binary(value); }
    // Keys are not counted; each member's value is counted when it arrives.
    bool key(Json::string_t &value) { return m_dom.key(value); }

    bool start_object(std::size_t size)
    {
        // A container counts as one value of its parent before the depth check; its own contents
        // count as they arrive.
        if (!counted() || !nestable())
            return false;
        // An object's entry stays NotAList, so its members never add to a list's length.
        m_open.push_back(NotAList);
        return m_dom.start_object(size);
    }

    bool end_object()
    {
        m_open.pop_back();
        return m_dom.end_object();
    }

    bool start_array(std::size_t size)
    {
        if (!counted() || !nestable())
            return false;
        m_open.push_back(0);
        return m_dom.start_array(size);
    }

    bool end_array()
    {
        m_open.pop_back();
        return m_dom.end_array();
    }

    // Returning false stops the parse; parse tells this apart from a limit by whether limitError
    // is set.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &)
    {
        m_syntaxError = true;
        return false;
    }

    bool syntaxError() const { return m_syntaxError; }
    const QString &limitError() const { return m_limitError; }

private:
    static constexpr std::size_t NotAList = std::numeric_limits<std::size_t>::max();

    bool counted()
    {
        // Each scalar and each container counts once toward MaxValues, however deep it sits.
        if (++m_values > MaxValues) {
            m_limitError = QStringLiteral("a resposta tem mais de %1 valores, mais que qualquer catálogo real")
                               .arg(countText(MaxValues));
            return false;
        }
        // Only the innermost open container counts: in [{"a":1},{"a":2}] the two objects make the
        // list's count 2, while 1 and 2 count only toward MaxValues.
        if (!m_open.empty() && m_open.back() != NotAList && ++m_open.back() > MaxListElements) {
            m_limitError = QStringLiteral("a resposta tem uma lista de mais de %1 elementos, mais que qualquer catálogo real")
                               .arg(countText(MaxListElements));
            return false;
        }
        return true;
    }

    bool nestable()
    {
        // With MaxDepth containers open, one more is refused; objects and lists count alike.
        if (m_open.size() < MaxDepth)
            return true;
        m_limitError = QStringLiteral("a resposta aninha mais de %1 níveis, mais que qualquer registro real").arg(MaxDepth);
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_dom;
    // Per open container: the elements of a list so far, NotAList for an object.
    std::vector<std::size_t> m_open;
    std::size_t m_values = 0;
    bool m_syntaxError = false;
    QString m_limitError;
};

} // namespace

Json writeValue(std::int64_t value)
{
    return value;
}

Json writeValue(std::int32_t value)
{
    return value;
}

// Whole amounts go out as integers (5, not 5.0); others as the shortest number that
// reads back as the same double, which for 4 decimal places is the amount itself (2.5).
Json writeValue(Currency value)
{
    if (value.raw() % Currency::Scale == 0)
        return value.raw() / Currency::Scale;
    return value.toDouble();
}

Json writeValue(const QString &value)
{
    return value.toStdString();
}

Json writeValue(bool value)
{
    return value;
}

void readValue(const Json &value, std::int64_t &out, const char *)
{
    out = int32Of(value);
}

void readValue(const Json &value, std::int32_t &out, const char *)
{
    out = int32Of(value);
}

void readValue(const Json &value, Currency &out, const char *name)
{
    // Only JSON numbers are amounts: the text "5" raises a wrong-kind error, and a number
    // tryFromDouble refuses raises an invalid-value error.
    if (!value.is_number())
        raiseWrongKind(name, "number", value);
    const std::optional<Currency> amount = Currency::tryFromDouble(value.get<double>());
    if (!amount)
        raiseInvalidValue(name);
    out = *amount;
}

void readValue(const Json &value, QString &out, const char *name)
{
    switch (value.type()) {
    case Json::value_t::string:
        out = QString::fromStdString(value.get_ref<const std::string &>());
        return;
    case Json::value_t::null:
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        // A JSON null thus reads as "null", which isNullText treats as no value; objects and
        // arrays fall to the error.
        out = QString::fromStdString(value.dump()); // "null", "true", the number's digits
        return;
    default:
        raiseWrongKind(name, "string", value);
    }
}

void readValue(const Json &value, bool &out, const char *name)
{
    // The texts "true" and "1" and the number 1 all raise an invalid-value error.
    if (!value.is_boolean())
        raiseInvalidValue(name);
    out = value.get<bool>();
}

namespace detail {

Json parse(std::string_view text, const char *expectedKind)
{
    // nlohmann's reader takes a NUL byte for the end of the text; JSON has no place for one.
    if (text.find('\0') != std::string_view::npos)
        throw EQuilJsonSyntaxException(notAssigned(expectedKind));
    Json value;
    BoundedBuilder builder(value);
    // strict demands that the value be followed by nothing but whitespace.
    if (Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, /*strict=*/true))
        return value;
    // sax_parse gives false both for a syntax error and for a refused limit; a set limitError
    // picks its Portuguese message over the syntax one.
    if (!builder.limitError().isEmpty())
        throw EQuilJsonException(builder.limitError());
    throw EQuilJsonSyntaxException(notAssigned(expectedKind));
}

std::string dump(const Json &value)
{
    // Compact, with non-ASCII kept as UTF-8 and invalid UTF-8 in a text replaced by U+FFFD instead
    // of throwing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void raiseNotAssigned(const char *kind)
{
    raise(notAssigned(kind));
}

void raiseNotAnObject(const char *name)
{
    raise(QStringLiteral("Cannot deserialize property %1").arg(nameOf(name)));
}

void raiseNotAnArray(const char *name)
{
    raise(QStringLiteral("Cannot restore %1 because the related json property is not an array").arg(nameOf(name)));
}

} // namespace detail

} // namespace quil::json
