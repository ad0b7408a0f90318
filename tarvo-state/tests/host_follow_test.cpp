/*
 * Checks the three-way merge that follow_stored makes when the stored record of a host changes
 * while its form holds unsaved edits. It takes the record the form was loaded from, the record as
 * stored now and the draft. It gives back a merged draft, the fields taken from the store and the
 * fields both sides changed. Two cases then run the merged draft through to_host over the stored
 * record, as a save would.
 */
#include "tarvo-state/hosts/follow.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_state::hosts;

Host stored_host()
{
    Host h;
    h.id = HostId::new_v4();
    h.name = "web";
    h.addr = "10.0.0.5";
    h.port = 22;
    h.user = "deploy";
    h.tags = { "prod" };
    return h;
}

// The form as it was loaded from `h`, then edited by `edit`.
HostDraft typed(const Host& h, const std::function<void(HostDraft&)>& edit = {})
{
    HostDraft d = HostDraft::from_host(h);
    if (edit)
        edit(d);
    return d;
}

TEST(HostFollow, FieldsLeftAloneTakeTheVaultsValuesAndEditsStay)
{
    // The stored record starts as a copy, since a second stored_host() call would draw another id.
    const Host base = stored_host();
    Host stored = base;
    stored.name = "web-a"; // another window's label
    stored.tags = { "prod", "eu" };
    stored.run_on_connect = "uptime"; // not in the form: always the record's
    // This form changed the address, not yet saved.
    const auto out
        = follow_stored(base, stored, typed(base, [](HostDraft& d) { d.addr = "10.0.0.9"; }));
    EXPECT_EQ(out.draft.name, "web-a");
    EXPECT_EQ(out.draft.addr, "10.0.0.9");
    EXPECT_EQ(out.draft.tags, (std::vector<std::string> { "prod", "eu" }));
    EXPECT_EQ(out.taken, (std::vector<HostField> { HostField::Label, HostField::Tags }));
    EXPECT_TRUE(out.both.empty());
    // The save that follows keeps both windows' changes.
    const Host saved = out.draft.to_host(&stored);
    EXPECT_EQ(saved.name, "web-a");
    EXPECT_EQ(saved.addr, "10.0.0.9");
    // The draft has no place for this value, so it can come only from the record handed to
    // to_host.
    EXPECT_EQ(saved.run_on_connect, std::optional<std::string>("uptime"));
}

TEST(HostFollow, AFieldChangedInBothPlacesKeepsTheFormsValueAndIsNamed)
{
    const Host base = stored_host();
    Host stored = base;
    stored.name = "theirs";
    stored.port = 2222;
    const auto out = follow_stored(base, stored, typed(base, [](HostDraft& d) {
        d.name = "mine";
        d.port = "2222 "; // the same port as theirs, typed differently: no clash
    }));
    EXPECT_EQ(out.draft.name, "mine");
    EXPECT_EQ(out.both, (std::vector<HostField> { HostField::Label }));
    // The port is in neither list: both sides come to 2222, so there is nothing to take and
    // nothing to dispute.
    EXPECT_TRUE(out.taken.empty());
}

TEST(HostFollow, NonTextChoicesFollowAsTheTextsDo)
{
    const Host base = stored_host();
    Host stored = base;
    stored.auth.value = tarvo_core::model::HostAuth::Key { tarvo_core::model::KeyId::new_v4() };
    stored.proxy = tarvo_core::model::Proxy {};
    stored.proxy->host = "jump.example";
    stored.proxy->port = 1080;
    stored.mosh = true;
    const auto out = follow_stored(base, stored, typed(base));
    EXPECT_EQ(out.draft.key, std::get<tarvo_core::model::HostAuth::Key>(stored.auth.value).key);
    EXPECT_EQ(out.draft.proxy_host, "jump.example");
    EXPECT_EQ(out.draft.proxy_port, "1080");
    EXPECT_TRUE(out.draft.mosh);
    // With no edits, the draft must turn back into exactly the stored record, the port text "1080"
    // into the number 1080 included.
    EXPECT_EQ(out.draft.to_host(&stored), stored) << "nothing left for the form to write";
}

TEST(HostFollow, SavedOverTextNamesTheFields)
{
    EXPECT_EQ(saved_over_text({ HostField::Label }),
        "Saved over another window's change to this host's label.");
    EXPECT_EQ(saved_over_text({ HostField::Label, HostField::Address, HostField::Port }),
        "Saved over another window's change to this host's label, address and port.");
}

} // namespace
