#pragma once

#include <expected>
#include <utility>

namespace tarvo_base {

/// The value of a fallible operation or its error. `std::expected` of g++ 12 is not
/// `[[nodiscard]]`; this wrapper is, so an ignored error is a compile error.
template <typename T, typename E> class [[nodiscard]] Result : public std::expected<T, E> {
public:
    using std::expected<T, E>::expected;
    Result(std::expected<T, E> other)
        : std::expected<T, E>(std::move(other))
    {
    }
};

template <typename E> auto fail(E&& error)
{
    return std::unexpected<std::decay_t<E>>(std::forward<E>(error));
}

} // namespace tarvo_base

/// Evaluates a Result; on error returns it from the enclosing function, else yields the value.
/// A GNU statement expression, hence no -Wpedantic in this project.
#define TRY(expr)                                                                                  \
    ({                                                                                             \
        auto&& try_result_ = (expr);                                                               \
        if (!try_result_.has_value())                                                              \
            return ::std::unexpected(::std::move(try_result_).error());                            \
        ::std::move(try_result_).value();                                                          \
    })
