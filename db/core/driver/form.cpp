/*
 * Builds connection form definitions as plain values and looks fields up by key. field makes a
 * basic definition, when_field_equals adds a visibility condition to one, and ssh_tab assembles a
 * complete tab ready to be placed in a driver's form.
 */
#include "db/core/driver/form.hpp"

namespace tarvo_db_core::driver {

// The returned pointer refers into this form's own vectors, so it holds only while the form lives
// and its tabs, sections and fields stay unchanged. An unknown key gives nullptr.
const FormFieldDef* DriverFormDef::find_field(std::string_view key) const
{
    for (const auto& tab : tabs)
        for (const auto& section : tab.sections)
            for (const auto& f : section.fields)
                if (f.key == key)
                    return &f;
    return nullptr;
}

// default_value stays empty, the visibility conditions unset and required false; callers that need
// more set it on the result, as ssh_tab does for the port.
FormFieldDef field(std::string key, std::string label, FormFieldKind kind, std::string placeholder)
{
    FormFieldDef def;
    def.key = std::move(key);
    def.label = std::move(label);
    def.kind = std::move(kind);
    def.placeholder = std::move(placeholder);
    return def;
}

// Replaces an earlier visible_when, while shown_when_on and hidden_when_on are left as they were.
FormFieldDef when_field_equals(
    FormFieldDef def, std::string field_key, std::vector<std::string> values)
{
    def.visible_when = FieldEquals { std::move(field_key), std::move(values) };
    return def;
}

FormTab ssh_tab()
{
    using K = FormFieldKindTag;
    FormSection section;
    section.title = "SSH Tunnel";
    section.layout = 2;
    section.fields.push_back(
        field("ssh_enabled", "Enable SSH tunnel", FormFieldKind::of(K::Toggle), ""));
    section.fields.push_back(
        field("ssh_host", "SSH Host", FormFieldKind::of(K::Text), "bastion.example.com"));
    auto port = field("ssh_port", "SSH Port", FormFieldKind::of(K::Number), "22");
    port.default_value = "22";
    section.fields.push_back(std::move(port));
    section.fields.push_back(field("ssh_user", "SSH User", FormFieldKind::of(K::Text), "ec2-user"));
    auto auth = field("ssh_auth_method", "Auth Method",
        FormFieldKind::select({ { "private_key", "Private Key" }, { "password", "Password" } }),
        "");
    // Has to be the stored half of an option pair, "private_key", not the label "Private Key".
    auth.default_value = "private_key";
    section.fields.push_back(std::move(auth));
    section.fields.push_back(
        field("ssh_key_path", "Private Key Path", FormFieldKind::of(K::FilePath), "~/.ssh/id_rsa"));
    section.fields.push_back(field("ssh_passphrase", "Key Passphrase",
        FormFieldKind::of(K::Password), "Key passphrase (optional)"));
    section.fields.push_back(
        field("ssh_password", "SSH Password", FormFieldKind::of(K::Password), "SSH password"));
    FormTab tab;
    tab.id = "ssh";
    tab.label = "SSH";
    tab.sections.push_back(std::move(section));
    return tab;
}

} // namespace tarvo_db_core::driver
