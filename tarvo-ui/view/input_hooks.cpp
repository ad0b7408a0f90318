#include "tarvo-ui/view/input_hooks.hpp"

#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/view/status_origin.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/window_services.hpp"
#include "widget-kit/kit/text_input/clipboard_hooks.hpp"

namespace tarvo_ui::view {

namespace {

    namespace ti = widget_kit::kit::text_input;

    /// The main window the input belongs to: the one it has the focus of (a copy or a paste
    /// comes from the focused field), else the first.
    std::optional<ViewEntry> window_of(ui::App& app, const ui::FocusHandle& focus)
    {
        auto all = window_services(app).views(app);
        for (const auto& entry : all)
            if (entry.first && entry.first->is_focused(focus) && entry.second.upgrade())
                return entry;
        for (const auto& entry : all)
            if (entry.first && entry.second.upgrade())
                return entry;
        return std::nullopt;
    }

    using Origin = tarvo_state::status_line::Origin;

    /// Puts the line into the window's status line as a line of the view `origin`, once the
    /// update under way has ended.
    void show_line(ui::App& app, ui::WeakEntity<TarvoView> view, Origin origin, std::string line)
    {
        tarvo_ui::activity_log::logger("tarvo_ui::view::clipboard")->info("{}", line);
        app.defer([view, origin, line = std::move(line)](ui::App& a) {
            view.update(a, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.vault_views.error_stamp = tarvo_state::status_line::Stamp { line, origin };
                v.vault_views.error = line;
                cx.notify();
            });
        });
    }

    Origin shown_in(const TarvoView& v)
    {
        return status_origin(v.view, v.vault_page);
    }

} // namespace

bool masked_copy_allowed(const TarvoView& v, ui::EntityId input)
{
    if (!v.session.touch_id_to_reveal)
        return true;
    // The password of a host or database not saved yet is the user's own typing, which the
    // eye shows as well.
    const auto& hosts = v.vault_views.hosts;
    if (hosts.draft && !hosts.draft->id
        && (input == hosts.form.password.id() || input == hosts.form.proxy_password.id()))
        return true;
    const auto& dbs = v.vault_views.databases;
    return dbs.draft && !dbs.selected && dbs.inputs
        && input == (*dbs.inputs)[tarvo_state::databases::FormInput::Password].id();
}

void install_text_input_hooks()
{
    ti::set_masked_copy_guard([](ui::App& app, ui::EntityId input, const ui::FocusHandle& focus) {
        auto entry = window_of(app, focus);
        if (!entry)
            return false;
        const TarvoView& v = entry->second.upgrade()->read(app);
        if (masked_copy_allowed(v, input))
            return true;
        const auto& keys = v.vault_views.keychain;
        const bool key = input == keys.passphrase.id() || input == keys.confirm_passphrase.id()
            || input == keys.private_key.id();
        show_line(app, entry->second, shown_in(v),
            key ? MASKED_COPY_REFUSED_PASSPHRASE : MASKED_COPY_REFUSED);
        return false;
    });
    // The line of a paste that took nothing belongs to the view shown as the paste started.
    ti::set_paste_notice([](ui::App& app, ui::EntityId, const ui::FocusHandle& focus) {
        auto entry = window_of(app, focus);
        if (!entry)
            return ti::PasteNotice();
        const Origin origin = shown_in(entry->second.upgrade()->read(app));
        return ti::PasteNotice([&app, view = entry->second, origin](const std::string& line) {
            show_line(app, view, origin, line);
        });
    });
}

} // namespace tarvo_ui::view
