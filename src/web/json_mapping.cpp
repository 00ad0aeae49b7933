#include "web/json_mapping.h"

#include <charconv>
#include <cmath>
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
    case Json::value_t::number_integer: {
        const auto n = value.get<std::int64_t>();
        return fitsInt32(n) ? static_cast<std::int32_t>(n) : 0;
    }
    case Json::value_t::number_unsigned: {
        const auto n = value.get<std::uint64_t>();
        return n <= std::uint64_t(std::numeric_limits<std::int32_t>::max()) ? static_cast<std::int32_t>(n) : 0;
    }
    case Json::value_t::string:
        return int32FromText(value.get_ref<const std::string &>());
    default:
        return 0;
    }
}

// The largest amount a Currency holds in whole units; beyond it no real amount exists.
constexpr double MaxCurrencyUnits = double(std::numeric_limits<std::int64_t>::max() / Currency::Scale);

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
    if (!value.is_number())
        raiseWrongKind(name, "number", value);
    const double amount = value.get<double>();
    if (!(std::abs(amount) <= MaxCurrencyUnits))
        raiseInvalidValue(name);
    out = Currency::fromDouble(amount);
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
        out = QString::fromStdString(value.dump()); // "null", "true", the number's digits
        return;
    default:
        raiseWrongKind(name, "string", value);
    }
}

void readValue(const Json &value, bool &out, const char *name)
{
    if (!value.is_boolean())
        raiseInvalidValue(name);
    out = value.get<bool>();
}

namespace detail {

Json parse(std::string_view text, const char *expectedKind)
{
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        throw EQuilJsonSyntaxException(notAssigned(expectedKind));
    return value;
}

std::string dump(const Json &value)
{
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
