#pragma once
// Strict reading: the same reader as fromJson, after a walk that refuses any
// object key the record (or a record inside it) does not declare. Keys match
// as the reader matches them: exactly, else without regard to ASCII case.
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "base/error.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"

namespace studio {

namespace detail {

template <class T>
std::optional<std::string> claveAjena(const Json& j) {
    if constexpr (IsOptional<T>::value) {
        return claveAjena<typename T::value_type>(j);
    } else if constexpr (IsVector<T>::value) {
        if (!j.is_array()) return std::nullopt;
        for (const auto& e : j)
            if (auto k = claveAjena<typename T::value_type>(e)) return k;
        return std::nullopt;
    } else if constexpr (JsonRecord<T>) {
        if (!j.is_object()) return std::nullopt;
        for (const auto& [clave, valor] : j.items()) {
            std::optional<std::string> hallada;
            bool conocida = false;
            std::apply(
                [&](const auto&... f) {
                    auto una = [&](const auto& fd) {
                        if (conocida) return;
                        if (clave != fd.name && !asciiEqualFold(clave, fd.name)) return;
                        conocida = true;
                        using M = std::decay_t<decltype(std::declval<T&>().*(fd.ptr))>;
                        hallada = claveAjena<M>(valor);
                    };
                    (una(f), ...);
                },
                T::jsonFields());
            if (!conocida) return clave;
            if (hallada) return hallada;
        }
        return std::nullopt;
    } else {
        return std::nullopt;
    }
}

}  // namespace detail

// fromJson that refuses an unknown key with "campo desconocido: k".
template <class T>
Result<void> fromJsonEstricto(const Json& j, T& out) {
    if (auto k = detail::claveAjena<T>(j)) return fail(Sprintf("campo desconocido: %s", *k));
    return fromJson(j, out);
}

}  // namespace studio
