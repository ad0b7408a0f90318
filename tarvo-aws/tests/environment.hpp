#pragma once

// An environment of the tests' own, in place of the process's, for the functions that read one.

#include "tarvo-aws/credentials.hpp"

#include <map>
#include <string>

namespace tarvo_aws::test_env {

inline Environment env_of(std::map<std::string, std::string> vars)
{
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end())
            return std::nullopt;
        return it->second;
    };
}

} // namespace tarvo_aws::test_env
