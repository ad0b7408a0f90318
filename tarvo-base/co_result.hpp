#pragma once

#include "tarvo-base/result.hpp"

/// TRY for coroutines: evaluates a named Result; on error `co_return`s it, else yields the
/// value. g++ 12 cannot compile a co_await inside a statement expression, so await first:
///     auto opened = co_await session.open(path, flags, {});
///     std::string handle = CO_TRY(opened);
#define CO_TRY(result)                                                                             \
    ({                                                                                             \
        auto&& co_try_result_ = (result);                                                          \
        if (!co_try_result_.has_value())                                                           \
            co_return ::std::unexpected(::std::move(co_try_result_).error());                      \
        ::std::move(co_try_result_).value();                                                       \
    })
