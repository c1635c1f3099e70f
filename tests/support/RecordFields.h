// How many fields an aggregate record has, counted by the compiler: a reset
// test holds each record it dirties to the count it was written for, so a
// field added later fails to compile there until the test dirties it too.
// (An array member counts once per element.)
#pragma once

#include <cstddef>
#include <utility>

namespace record_detail {

struct AnyField {
    template <class T>
    operator T() const;
};

template <class T, std::size_t... I>
constexpr bool TakesFields(std::index_sequence<I...>) {
    return requires { T{(void(I), AnyField{})...}; };
}

}  // namespace record_detail

template <class T, std::size_t N = 0>
constexpr std::size_t Record_FieldCount() {
    if constexpr (!record_detail::TakesFields<T>(std::make_index_sequence<N + 1>())) return N;
    else return Record_FieldCount<T, N + 1>();
}
