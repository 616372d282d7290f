// The outcome of an asynchronous operation: a value or the error it failed
// with. value() rethrows the error, so a caller reads it like a return.
#pragma once

#include <exception>
#include <utility>
#include <variant>

namespace pellmark {

template <class T>
class AsyncResult {
public:
    static AsyncResult success(T value) { return AsyncResult(std::in_place_index<0>, std::move(value)); }
    static AsyncResult failure(std::exception_ptr error) { return AsyncResult(std::in_place_index<1>, std::move(error)); }

    bool hasValue() const { return outcome_.index() == 0; }

    const T& value() const {
        if (const auto* error = std::get_if<1>(&outcome_)) std::rethrow_exception(*error);
        return std::get<0>(outcome_);
    }

    // Empty for a success.
    std::exception_ptr error() const {
        if (const auto* error = std::get_if<1>(&outcome_)) return *error;
        return nullptr;
    }

private:
    template <std::size_t Index, class Arg>
    AsyncResult(std::in_place_index_t<Index> index, Arg&& arg) : outcome_(index, std::forward<Arg>(arg)) {}

    std::variant<T, std::exception_ptr> outcome_;
};

} // namespace pellmark
