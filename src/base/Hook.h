// The hooks through which a lower layer calls up. A layer that must call up
// declares a table of them (a struct whose members are all Hook<...>), and
// the app hands the layer its table, filled by one designated initialiser,
// when the layer starts; the layer keeps it in its state record.
//
// A member left out of the initialiser does not compile on any compiler: it
// would be initialised from {}, and a hook has no default. Nor does a member
// given as nullptr. A record that has not started holds its table unplugged
// (Hooks_Unplugged): a call then ends the program with a message instead of
// jumping through a null pointer, so a missing start shows at once, never as
// a silent default.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <type_traits>
#include <utility>

// Marks a hook of a table whose layer has not started.
struct HookUnplugged {};

// A hook called while its table is unplugged: a layer used before its start.
[[noreturn]] void Hook_CalledUnplugged();

template <class F>
class Hook;

template <class R, class... A>
class Hook<R(A...)> {
public:
    using Function = R(A...);

    Hook() = delete;
    Hook(std::nullptr_t) = delete;
    constexpr Hook(HookUnplugged) : m_fn(nullptr) {}
    constexpr Hook(Function* fn) : m_fn(fn) {}
    // A lambda without captures, which the converting constructor above
    // would need a second conversion for.
    template <class L>
        requires(std::is_convertible_v<L, Function*> && !std::is_same_v<std::decay_t<L>, Function*> &&
                 !std::is_same_v<std::decay_t<L>, std::nullptr_t>)
    constexpr Hook(L lambda) : m_fn(lambda) {}

    R operator()(A... args) const {
        if (m_fn == nullptr) Hook_CalledUnplugged();
        return m_fn(std::forward<A>(args)...);
    }
    // Only for calls that may come while the layer is stopped (a fatal
    // message before start-up); a started layer's hooks are all plugged.
    bool Plugged() const { return m_fn != nullptr; }
    bool operator==(const Hook&) const = default;

private:
    Function* m_fn;
};

// A hook as the wiring test reads it.
using HookSlot = void (*)();

namespace hook_detail {

template <class T, std::size_t... I>
constexpr bool TakesUnplugged(std::index_sequence<I...>) {
    return requires { T{(void(I), HookUnplugged{})...}; };
}

// A table takes exactly as many unplugged hooks as it has members: fewer
// leave a member to {}, which no hook takes, and more do not fit.
template <class T, std::size_t N = 1>
constexpr std::size_t Count() {
    if constexpr (TakesUnplugged<T>(std::make_index_sequence<N>())) return N;
    else if constexpr (N * sizeof(HookSlot) >= sizeof(T)) return 0;
    else return Count<T, N + 1>();
}

template <class T, std::size_t... I>
constexpr T Unplugged(std::index_sequence<I...>) {
    return T{(void(I), HookUnplugged{})...};
}

}  // namespace hook_detail

// Whether T is a table of hooks (every member a Hook).
template <class T>
constexpr bool Hooks_IsTable() {
    return hook_detail::Count<T>() > 0;
}

// The number of hooks of a table; a table with a member that is not a hook
// does not compile.
template <class T>
constexpr std::size_t Hooks_Count() {
    constexpr std::size_t count = hook_detail::Count<T>();
    static_assert(count > 0 && sizeof(T) == count * sizeof(HookSlot) && std::is_trivially_copyable_v<T>,
                  "a hook table holds hooks and nothing else");
    return count;
}

// The table of a layer that has not started: every hook unplugged.
template <class T>
constexpr T Hooks_Unplugged() {
    return hook_detail::Unplugged<T>(std::make_index_sequence<Hooks_Count<T>()>());
}

// Every hook of a table in declaration order, null where unplugged.
template <class T>
std::array<HookSlot, Hooks_Count<T>()> Hooks_Slots(const T& table) {
    return std::bit_cast<std::array<HookSlot, Hooks_Count<T>()>>(table);
}
