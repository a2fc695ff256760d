// Errors as values: a Result holds either a value or an Error with a short message
// that names the file, the id or the line and what is wrong.
#pragma once

#include <string>
#include <utility>
#include <variant>

struct Error {
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Error error) : m_value(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_value); }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<T>(m_value); }
    const T& value() const { return std::get<T>(m_value); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const { return std::get<Error>(m_value); }

private:
    std::variant<T, Error> m_value;
};

// A Result with no value: success, or an Error.
struct Done {};
using Status = Result<Done>;

inline Status done()
{
    return Done{};
}

// Propagation: `TRY(expression)` evaluates a Result expression once; on an error it
// returns that error from the enclosing function (which returns a Result or a Status),
// otherwise it yields the value, moved out:
//     auto image = TRY(decode_bitmap(data, what));
//     TRY(check());
// A statement expression, which GCC and Clang provide; `__extension__` keeps -Wpedantic
// quiet about it. The Result's name is unique to each use, so one TRY can hold another.
#define TRY(expression) TRY_NAMED_(expression, TRY_JOINED_(try_result_, __COUNTER__))
#define TRY_JOINED_(prefix, number) TRY_JOINED_2_(prefix, number)
#define TRY_JOINED_2_(prefix, number) prefix##number
#define TRY_NAMED_(expression, result) \
    __extension__({                    \
        auto result = (expression);    \
        if (!result.ok())              \
            return result.error();     \
        moved_value(result);           \
    })

// What TRY yields: the value, to be moved from. (A function of our own rather than
// std::move, which is [[nodiscard]] and would make Clang warn where TRY's value is unused.)
template <class T>
T&& moved_value(Result<T>& result)
{
    return std::move(result.value());
}
