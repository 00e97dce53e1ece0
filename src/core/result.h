#pragma once

#include <utility>
#include <variant>

// A success value or a failure value; failures travel as values, never as exceptions.
template <class T, class E> class Result {
public:
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool ok() const { return v_.index() == 0; }
    const T& value() const { return std::get<0>(v_); }
    const E& error() const { return std::get<1>(v_); }

private:
    template <std::size_t I, class V>
    Result(std::in_place_index_t<I> tag, V&& v) : v_(tag, std::forward<V>(v)) {}
    std::variant<T, E> v_;
};

// The success value of a call that answers nothing but success.
using Done = std::monostate;
