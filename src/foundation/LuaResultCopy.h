#pragma once
// Getters that answer with a reference into their object (a colour, a
// position, a size) are bound through copyResult, so Lua gets a value of its
// own: a reference kept by a script would outlive the object it points into.
//
//   .def("getDiffuseColor", copyResult<&Light::getDiffuseColor>)

#include <type_traits>

namespace QeltEngine {

template <auto Getter>
struct ResultCopy;

template <class C, class R, R (C::*Getter)() const>
struct ResultCopy<Getter> {
    static std::decay_t<R> get(const C& object) { return (object.*Getter)(); }
};

template <class C, class R, R (C::*Getter)()>
struct ResultCopy<Getter> {
    static std::decay_t<R> get(C& object) { return (object.*Getter)(); }
};

template <auto Getter>
constexpr auto copyResult = &ResultCopy<Getter>::get;

} // namespace QeltEngine
