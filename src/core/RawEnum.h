// Enumerations with raw values: toRaw(), fromRaw<E>() and allCases<E>().
//
// An enumeration opts in by specialising RawEnumTraits with a table of its cases and
// raw values in declaration order. String raw values compare case-sensitively.
#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velmora {

template <class E>
struct RawEnumTraits; // static constexpr std::array<std::pair<E, Raw>, N> table;

template <class E>
concept RawEnum = requires {
    RawEnumTraits<E>::table;
};

template <class E>
using RawOf = typename std::remove_cvref_t<decltype(RawEnumTraits<E>::table[0].second)>;

template <class E>
constexpr bool stringRawOf() {
    if constexpr (RawEnum<E>)
        return std::is_same_v<RawOf<E>, std::string_view>;
    else
        return false;
}

template <class E>
constexpr bool hasStringRaw = stringRawOf<E>();

template <class E>
auto toRaw(E value) {
    for (const auto& [c, raw] : RawEnumTraits<E>::table) {
        if (c == value) {
            if constexpr (hasStringRaw<E>)
                return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
            else
                return raw;
        }
    }
    if constexpr (hasStringRaw<E>)
        return QString();
    else
        return RawOf<E>{};
}

template <class E>
std::optional<E> fromRaw(const QString& raw) requires hasStringRaw<E> {
    const QByteArray utf8 = raw.toUtf8();
    const std::string_view view(utf8.constData(), std::size_t(utf8.size()));
    for (const auto& [c, r] : RawEnumTraits<E>::table)
        if (r == view) return c;
    return std::nullopt;
}

template <class E>
std::optional<E> fromRaw(RawOf<E> raw) requires(RawEnum<E> && !hasStringRaw<E>) {
    for (const auto& [c, r] : RawEnumTraits<E>::table)
        if (r == raw) return c;
    return std::nullopt;
}

template <class E>
constexpr auto allCases() {
    constexpr auto& table = RawEnumTraits<E>::table;
    std::array<E, table.size()> cases{};
    for (std::size_t i = 0; i < table.size(); ++i)
        cases[i] = table[i].first;
    return cases;
}

} // namespace velmora
