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
