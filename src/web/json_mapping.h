#pragma once

#include "base/currency.h"
#include "base/exception.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quil {

// A JSON text that cannot become the records asked for. The messages of texts of the wrong
// shape are the ones the service's developers know from their own JSON tools, so they stay
// in English; a text beyond the bounds below is told in Portuguese.
QUIL_EXCEPTION(EQuilJsonException, Exception);
// The text is not JSON at all; callers that treat a garbled body apart from a JSON value
// of the wrong shape catch this one first.
QUIL_EXCEPTION(EQuilJsonSyntaxException, EQuilJsonException);

// Generic conversion between records and JSON, driven by each record's member table.
namespace json {

using Json = nlohmann::ordered_json;

// Bounds of a text read into records. A real catalogue is some tens of events with some
// hundreds of fichas each, tens of thousands of values; the bounds leave a wide margin and
// keep what a reply claims besides its text to about a hundred megabytes whatever its
// shape (31 MB of empty objects claimed 8 GB without them).
inline constexpr std::size_t MaxListElements = 10'000;
inline constexpr std::size_t MaxValues = 1'000'000;
// Records nest a few levels; a reply nested deeper costs tens of bytes per level of a
// single byte of text ("[" 500,000 times: 43 MB).
inline constexpr std::size_t MaxDepth = 64;

// One entry of a record's member table: the JSON name and the member it maps to.
template <class Record, class Value>
struct Member {
    const char *name;
    Value Record::*field;
};

template <class Record, class Value>
constexpr Member<Record, Value> member(const char *name, Value Record::*field)
{
    return {name, field};
}

// A record is a plain struct whose static jsonMembers() returns a tuple of its members
// in declaration order, which is also the order they are written in. A member's C++
// type is its kind: std::int64_t and std::int32_t, Currency, QString, bool, a nested
// record held in std::optional (empty is JSON null) or a std::vector of records.
template <class T>
concept Record = requires { T::jsonMembers(); };

// Scalar kinds. Integers read from the value's text as a 32-bit number and anything
// that is not one reads as 0; money must be a JSON number; a text takes any scalar's
// text (null reads as "null"); Booleans must be true or false.
Json writeValue(std::int64_t value);
Json writeValue(std::int32_t value);
Json writeValue(Currency value);
Json writeValue(const QString &value);
Json writeValue(bool value);
void readValue(const Json &value, std::int64_t &out, const char *name);
void readValue(const Json &value, std::int32_t &out, const char *name);
void readValue(const Json &value, Currency &out, const char *name);
void readValue(const Json &value, QString &out, const char *name);
void readValue(const Json &value, bool &out, const char *name);

// Record kinds.
template <Record R>
Json writeValue(const R &record);
template <Record R>
Json writeValue(const std::optional<R> &record);
template <Record R>
Json writeValue(const std::vector<R> &records);
template <Record R>
void readMembers(const Json &object, R &record);
template <Record R>
void readValue(const Json &value, std::optional<R> &out, const char *name);
template <Record R>
void readValue(const Json &value, std::vector<R> &out, const char *name);

// Whole texts. A text that is not JSON (trailing bytes, numbers beyond a double and
// bytes that are no UTF-8 included) raises EQuilJsonSyntaxException, JSON of another
// shape EQuilJsonException; both carry "JSONObject not assigned" or "JSONArray not
// assigned" for what was expected. A text with more values than MaxValues, or a list of
// more elements than MaxListElements, raises EQuilJsonException before it is read further.
template <Record R>
R readRecord(std::string_view text);
template <Record R>
std::vector<R> readList(std::string_view text);
template <Record R>
std::string writeRecord(const R &record);
template <Record R>
std::string writeList(const std::vector<R> &records);

namespace detail {
inline constexpr const char *ObjectKind = "JSONObject";
inline constexpr const char *ArrayKind = "JSONArray";

Json parse(std::string_view text, const char *expectedKind);
std::string dump(const Json &value);
[[noreturn]] void raiseNotAssigned(const char *kind);
[[noreturn]] void raiseNotAnObject(const char *name);
[[noreturn]] void raiseNotAnArray(const char *name);

// Fills out with one new record per element; onNonObject raises for anything else.
template <Record R, class Raise>
void readElements(const Json &array, std::vector<R> &out, Raise onNonObject)
{
    out.clear();
    out.reserve(array.size());
    for (const Json &element : array) {
        if (!element.is_object())
            onNonObject();
        readMembers(element, out.emplace_back());
    }
}
} // namespace detail

template <Record R>
Json writeValue(const R &record)
{
    constexpr auto members = R::jsonMembers();
    Json object = Json::object();
    auto &pairs = object.get_ref<Json::object_t &>();
    pairs.reserve(std::tuple_size_v<decltype(members)>);
    std::apply([&](const auto &...m) { (pairs.emplace(m.name, writeValue(record.*m.field)), ...); }, members);
    return object;
}

template <Record R>
Json writeValue(const std::optional<R> &record)
{
    return record ? writeValue(*record) : Json(nullptr);
}

template <Record R>
Json writeValue(const std::vector<R> &records)
{
    Json array = Json::array();
    array.get_ref<Json::array_t &>().reserve(records.size());
    for (const R &record : records)
        array.push_back(writeValue(record));
    return array;
}

// A missing pair leaves the member at its default; pairs that match no member are ignored.
template <Record R>
void readMembers(const Json &object, R &record)
{
    const auto readMember = [&](const auto &m) {
        if (const auto it = object.find(m.name); it != object.end())
            readValue(*it, record.*m.field, m.name);
    };
    std::apply([&](const auto &...m) { (readMember(m), ...); }, R::jsonMembers());
}

template <Record R>
void readValue(const Json &value, std::optional<R> &out, const char *name)
{
    if (value.is_null()) {
        out.reset();
        return;
    }
    if (!value.is_object())
        detail::raiseNotAnObject(name);
    out.emplace();
    readMembers(value, *out);
}

template <Record R>
void readValue(const Json &value, std::vector<R> &out, const char *name)
{
    if (!value.is_array())
        detail::raiseNotAnArray(name);
    detail::readElements(value, out, [name] { detail::raiseNotAnObject(name); });
}

template <Record R>
R readRecord(std::string_view text)
{
    const Json value = detail::parse(text, detail::ObjectKind);
    if (!value.is_object())
        detail::raiseNotAssigned(detail::ObjectKind);
    R record;
    readMembers(value, record);
    return record;
}

template <Record R>
std::vector<R> readList(std::string_view text)
{
    const Json value = detail::parse(text, detail::ArrayKind);
    if (!value.is_array())
        detail::raiseNotAssigned(detail::ArrayKind);
    std::vector<R> records;
    detail::readElements(value, records, [] { detail::raiseNotAssigned(detail::ObjectKind); });
    return records;
}

template <Record R>
std::string writeRecord(const R &record)
{
    return detail::dump(writeValue(record));
}

template <Record R>
std::string writeList(const std::vector<R> &records)
{
    return detail::dump(writeValue(records));
}

} // namespace json
} // namespace quil
