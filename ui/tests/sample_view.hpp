/*
 * Builds a fixed page of sample hosts for tests to lay out, scroll, hover and compare with a
 * picture. SampleHosts::render makes a new element tree from the theme and the host list on each
 * call, while the scroll position, which must last between frames, lives in a shared ScrollHandle.
 * The sizes, ids and texts written here are the ones the tests check, so changing one can move
 * bounds, the scroll extent and the rendered image together.
 */
#pragma once

// A small view in the shape of the Hosts page: the search bar with its input frame and Connect
// button, the status line and a scrolling column of host rows.

#include "ui/tests/test_fonts.hpp"
#include "ui/ui.hpp"

#include <string>
#include <vector>

namespace ui_test {

// Each colour has a default, so an empty {} in an aggregate initialiser yields the whole palette.
struct SampleTheme {
    ui::Hsla surface = ui::rgb(0xf6f7f9), raised = ui::rgb(0xffffff), input = ui::rgb(0xffffff);
    ui::Hsla stroke = ui::rgb(0xdfe3e8), control = ui::rgb(0xc9d0d8);
    ui::Hsla primary = ui::rgb(0x1d2430), secondary = ui::rgb(0x5b6675),
             placeholder = ui::rgb(0x8c98a6);
    ui::Hsla accent = ui::rgb(0x2f6fed), accent_text = ui::rgb(0xffffff),
             accent_border = ui::rgb(0x2a63d4);
    // accent_hover has the same value as accent_border, so the Connect button's outline merges
    // with its fill while the pointer is over it.
    ui::Hsla accent_hover = ui::rgb(0x2a63d4), hover = ui::rgb(0xeef1f5);
};

// The mark is drawn in white on a 22 px square filled with tile, so tile has to be dark enough for
// white text to be readable.
struct SampleHost {
    std::string label, address, mark;
    ui::Hsla tile;
};

// This is an aggregate that the fixture initialises by position as theme, hosts, scroll;
// reordering the members breaks that initialiser.
struct SampleHosts {
    SampleTheme theme;
    std::vector<SampleHost> hosts;
    // Shared ownership lets the offset outlive the elements of a single render and lets code
    // outside the view read the extent or set an offset.
    std::shared_ptr<ui::ScrollHandle> scroll = ui::ScrollHandle::create();

    // Works from the inside out: frame and connect are moved into bar, then bar, status and list
    // are moved into one column. None of these locals may be used again after its move.
    ui::AnyElement render(ui::Window&, ui::Context<SampleHosts>&)
    {
        using namespace ui;
        const auto& t = theme;
        // The frame grows into the width the button leaves, and inside it the prompt text grows in
        // the same way. min_w(0) lets that text become narrower than its content, which truncate()
        // needs before it can shorten it; the icon and the shortcut hint stay beside it.
        auto frame = div()
                         .id("hosts_search")
                         .flex()
                         .flex_row()
                         .items_center()
                         .gap(8)
                         .min_h(32)
                         .px(10)
                         .rounded(8)
                         .bg(t.input)
                         .border(1)
                         .border_color(t.control)
                         .text_size(13)
                         .flex_1()
                         .h(32)
                         .child(svg().path("icons/search.svg").size(14).text_color(t.placeholder))
                         .child(div()
                                    .flex_1()
                                    .min_w(0)
                                    .text_color(t.placeholder)
                                    .truncate()
                                    .child("Find a host, or type ssh user@hostname"))
                         .child(div()
                                    .text_size(11)
                                    .text_color(t.secondary)
                                    .whitespace_nowrap()
                                    .child("Ctrl+F"));
        // No width is set, so the label decides it: a 52.5 px label plus 12 px padding and a 1 px
        // border on each side gives 78.5 px. The hover callback captures its colour by value and
        // so keeps no reference to the theme.
        auto connect = div()
                           .id("hosts_connect")
                           .flex()
                           .flex_row()
                           .items_center()
                           .justify_center()
                           .gap(6)
                           .h(30)
                           .px(12)
                           .rounded(8)
                           .cursor_pointer()
                           .text_size(12.5f)
                           .font_weight(500)
                           .border(1)
                           .border_color(t.accent_border)
                           .bg(t.accent)
                           .text_color(t.accent_text)
                           .hover([c = t.accent_hover](Style& s) { s.bg(c); })
                           .child("Connect");
        // flex_none keeps the bar at 44 px however long the list is. The bottom border takes 1 px
        // of that, so children are centred in 43 px: the 30 px button starts at 6.5 and the 32 px
        // frame at 5.5.
        auto bar = div()
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(10)
                       .h(44)
                       .px(16)
                       .border_b(1)
                       .border_color(t.stroke)
                       .child(std::move(frame))
                       .child(std::move(connect));
        // Only a count of exactly one drops the plural, so an empty list reads "0 hosts". The
        // space after the escaped bytes also ends the hex escape, which would otherwise take in a
        // following D as another digit.
        std::string count = std::to_string(hosts.size()) + " host" + (hosts.size() == 1 ? "" : "s")
            + " \xC2\xB7 Double-click a host to connect";
        auto status = div().flex().flex_row().items_center().h(30).px(16).child(
            div().text_size(11.5f).text_color(t.secondary).whitespace_nowrap().child(count));
        std::vector<AnyElement> rows;
        for (std::size_t i = 0; i < hosts.size(); ++i) {
            const auto& h = hosts[i];
            // The index is part of the id, so rows are found as hosts_row#0, hosts_row#1 and so
            // on, and an id belongs to a position, not to a host. flex_none stops the column from
            // squeezing rows below 36 px, which is what makes the content overflow and scroll. The
            // address takes the spare width and is the part that gets truncated; the label keeps
            // to one line.
            rows.push_back(into_element(
                div()
                    .id(ElementId("hosts_row", std::int64_t(i)))
                    .flex()
                    .flex_row()
                    .flex_none()
                    .items_center()
                    .gap(10)
                    .h(36)
                    .px(12)
                    .rounded(8)
                    .bg(t.raised)
                    .border(1)
                    .border_color(t.stroke)
                    .hover([c = t.hover](Style& s) { s.bg(c); })
                    .child(div()
                               .flex()
                               .flex_none()
                               .items_center()
                               .justify_center()
                               .size(22)
                               .rounded(6)
                               .bg(h.tile)
                               .text_color(white())
                               .text_size(9)
                               .font_weight(600)
                               .child(h.mark))
                    .child(div().text_size(13).text_color(t.primary).whitespace_nowrap().child(
                        h.label))
                    .child(div()
                               .flex_1()
                               .min_w(0)
                               .text_size(11)
                               .text_color(t.secondary)
                               .truncate()
                               .child(h.address))
                    .child(svg().path("icons/server.svg").size(14).text_color(t.placeholder))));
        }
        // flex_1 with min_h(0) holds the list to the height left in the window instead of the
        // height of its rows. In a 300 px window that is 300 - 44 - 30 = 226 px. Eight rows, seven
        // gaps and the bottom padding need 288 + 42 + 16 = 346 px, so 120 px can be scrolled.
        auto list = div()
                        .id("hosts_list")
                        .flex()
                        .flex_col()
                        .flex_1()
                        .min_h(0)
                        .overflow_y_scroll()
                        .track_scroll(scroll)
                        .gap(6)
                        .px(16)
                        .pb(16)
                        .children(std::move(rows));
        // Font family, fallbacks and the primary text colour are set once on the root for the text
        // below it; elements that need another colour set their own.
        return into_element(div()
                                .flex()
                                .flex_row()
                                .size_full()
                                .bg(t.surface)
                                .font_family(mono_family)
                                .font_fallbacks({ cjk_family, emoji_family })
                                .text_color(t.primary)
                                .child(div()
                                           .flex()
                                           .flex_col()
                                           .flex_1()
                                           .min_w(0)
                                           .min_h(0)
                                           .child(std::move(bar))
                                           .child(std::move(status))
                                           .child(std::move(list))));
    }
};

// Order and number matter to the tests: the first and last entries are looked up after scrolling,
// and the sixth and seventh lie on either side of the window's lower edge.
inline std::vector<SampleHost> sample_hosts()
{
    return { { "bastion", "ops@bastion.example.net:22", "B", ui::rgb(0x3f7fbf) },
        { "db-primary", "postgres@10.0.4.12:2222", "D", ui::rgb(0x3fb8a8) },
        { "web-01", "deploy@web-01.eu-west.internal", "W", ui::rgb(0xd9a441) },
        { "\xE6\x9D\xB1\xE4\xBA\xAC lab", "root@192.168.1.40", "T", ui::rgb(0xb45cf0) },
        { "build box", "ci@build.example.net", "C", ui::rgb(0xe0574a) },
        { "router", "admin@192.168.1.1", "R", ui::rgb(0x9ec13c) },
        { "nas", "backup@nas.local", "N", ui::rgb(0x4a9eff) },
        { "pi", "pi@raspberrypi.local", "P", ui::rgb(0xd14a9e) } };
}

} // namespace ui_test
