#pragma once

// Connection forms: tabs of titled sections of fields that a driver builds its profile from.
// Threading: immutable once built; each driver keeps its form as a static.

#include "tarvo-base/secret.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarvo_db_core::driver {

struct FieldEquals {
    std::string field;
    std::vector<std::string> values;
};

enum class FormFieldKindTag : std::uint8_t {
    Text,
    Password,
    Secret,
    Number,
    FilePath,
    Toggle,
    Select,
    Choices,
    AwsProfile
};

struct FormFieldKind {
    FormFieldKindTag tag = FormFieldKindTag::Text;
    std::vector<std::pair<std::string, std::string>> options; // Select: stored value, shown label
    std::vector<std::string> choices; // Choices
    std::optional<std::string> aws_profile; // AwsProfile

    static FormFieldKind of(FormFieldKindTag t) { return { t, {}, {}, {} }; }
    static FormFieldKind select(std::vector<std::pair<std::string, std::string>> options)
    {
        return { FormFieldKindTag::Select, std::move(options), {}, {} };
    }
};

struct FormFieldDef {
    std::string key;
    std::string label;
    std::string placeholder;
    std::string default_value;
    std::optional<std::string> shown_when_on;
    std::optional<std::string> hidden_when_on;
    std::optional<FieldEquals> visible_when;
    std::optional<std::string> help;
    FormFieldKind kind;
    bool required = false;
};

struct FormSection {
    std::string title;
    std::vector<FormFieldDef> fields;
    std::uint8_t layout = 0;
};

struct FormTab {
    std::string id;
    std::string label;
    std::vector<FormSection> sections;
};

struct DriverFormDef {
    std::vector<FormTab> tabs;
    /// The first field with exactly this key, walking tabs, sections and fields in order.
    const FormFieldDef* find_field(std::string_view key) const;
};

FormFieldDef field(std::string key, std::string label, FormFieldKind kind, std::string placeholder);
FormFieldDef when_field_equals(
    FormFieldDef def, std::string field_key, std::vector<std::string> values);
/// The "ssh" tab that the server engines' forms carry.
FormTab ssh_tab();

enum class SshAuthKind : std::uint8_t { PrivateKey, Password, Agent };

struct SshAuth {
    SshAuthKind kind = SshAuthKind::PrivateKey;
    tarvo_base::SecretString secret; // key passphrase or password
};

struct SshTunnelConfig {
    std::string host;
    std::string user;
    std::optional<std::string> key_path;
    SshAuth auth;
    std::uint16_t port = 22;
};

} // namespace tarvo_db_core::driver
