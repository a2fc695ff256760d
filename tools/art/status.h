// Results of the art pipeline: an error is a short message naming the file or the
// step and what went wrong.
#pragma once

#include <optional>
#include <string>
#include <utility>

class [[nodiscard]] Status {
public:
    Status() = default;
    static Status failure(std::string message) { return Status(std::move(message)); }

    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

private:
    explicit Status(std::string message) : m_error(std::move(message)) {}
    std::string m_error;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Status failed) : m_error(failed.error()) {}

    bool ok() const { return m_value.has_value(); }
    const std::string& error() const { return m_error; }
    T& value() { return *m_value; }
    const T& value() const { return *m_value; }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }

private:
    std::optional<T> m_value;
    std::string m_error;
};
