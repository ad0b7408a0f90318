// The Files page's places picker: which cards a search finds in which pane, the texts on them
// (user "?", group badges, the S3 provider line), the titles and Up/Down that wrap.

#include "tarvo-state/sftp/sftp_places.hpp"

#include <gtest/gtest.h>

namespace {

namespace ss = tarvo_state::sftp;
namespace model = tarvo_core::model;
using Kind = ss::PickerCard::Kind;

model::Host host(std::string name, std::string user, std::optional<model::GroupId> group = {})
{
    model::Host h;
    h.id = model::HostId::new_v4();
    h.name = std::move(name);
    h.addr = "10.0.0.1";
    h.user = std::move(user);
    h.group = group;
    return h;
}

model::Database bucket(std::string name, model::S3Provider provider, std::string region)
{
    model::Database d;
    d.id = model::DatabaseId::new_v4();
    d.name = std::move(name);
    d.engine = model::DbEngine::S3;
    d.provider = provider;
    d.region = std::move(region);
    d.endpoint = "http://minio.lan:9000";
    return d;
}

// The order of insertion matters: the tests expect cards in this order and index into them, so a
// new entry shifts those positions. Of four hosts and four databases, the right pane shows three
// each plus this computer, seven cards.
tarvo_state::app_state::VaultData vault()
{
    tarvo_state::app_state::VaultData v;
    model::Group prod;
    prod.id = model::GroupId::new_v4();
    prod.name = "Production";
    prod.color = "#e05050";
    v.groups.push_back(prod);
    v.hosts.push_back(host("web", "ada", prod.id));
    v.hosts.push_back(host("nouser", ""));
    v.hosts.push_back(host("orphan", "bob", model::GroupId::new_v4())); // its group is gone
    // It shares the user "ada" with "web", so a search for "ada" would return two cards if serial
    // hosts were not skipped.
    auto serial = host("console", "ada");
    serial.serial = model::SerialSettings {};
    v.hosts.push_back(serial);
    v.databases.push_back(bucket("aws store", model::S3Provider::Aws, "eu-west-1"));
    v.databases.push_back(bucket("aws plain", model::S3Provider::Aws, ""));
    v.databases.push_back(bucket("lab minio", model::S3Provider::Minio, ""));
    // Built as a bucket and then given another engine, so the engine is what keeps it out of the
    // cards, even though its provider is still set.
    auto pg = bucket("pg", model::S3Provider::Aws, "");
    pg.engine = model::DbEngine::Postgres;
    v.databases.push_back(pg);
    return v;
}

std::vector<std::string> titles(const std::vector<ss::PickerCard>& cards)
{
    std::vector<std::string> out;
    for (const auto& c : cards)
        out.push_back(c.title);
    return out;
}

TEST(SftpPlaces, TheSearchFindsCardsPerPane)
{
    const auto v = vault();
    using V = std::vector<std::string>;
    // Cards are expected in vault order, hosts before buckets. " COMPUTER " finds "This computer"
    // because the query is trimmed and case is ignored.
    const struct {
        const char* query;
        ss::Side side;
        V expected;
    } cases[] = {
        { "", ss::Side::Left, { "This computer", "web", "nouser", "orphan" } },
        { "", ss::Side::Right,
            { "This computer", "web", "nouser", "orphan", "aws store", "aws plain", "lab minio" } },
        { " COMPUTER ", ss::Side::Left, { "This computer" } }, { "mac", ss::Side::Left, {} },
        { "ada", ss::Side::Left, { "web" } }, // the host's user is searched, a serial host left out
        { "aws", ss::Side::Left, {} }, { "aws", ss::Side::Right, { "aws store", "aws plain" } },
        { "s3", ss::Side::Right, {} }, // S3 cards are found by their name alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(titles(ss::picker_cards(&v, c.query, c.side)), c.expected)
            << "\"" << c.query << "\" in pane " << ss::index(c.side);
    // A null vault is accepted and leaves the one card that needs no vault data.
    EXPECT_EQ(titles(ss::picker_cards(nullptr, "", ss::Side::Right)), V { "This computer" });
}

TEST(SftpPlaces, CardsCarryTheirTexts)
{
    const auto v = vault();
    const auto cards = ss::picker_cards(&v, "", ss::Side::Right);
    // An assertion that ends the test here, since the lines below index up to cards[6].
    ASSERT_EQ(cards.size(), 7u);
    EXPECT_EQ(cards[0].kind, Kind::ThisComputer);
    EXPECT_EQ(cards[0].subtitle, "Files on this computer");
    EXPECT_EQ(cards[1].subtitle, "ada@10.0.0.1");
    ASSERT_TRUE(cards[1].badge);
    EXPECT_EQ(cards[1].badge->name, "Production");
    EXPECT_EQ(cards[1].badge->color, "#e05050");
    EXPECT_EQ(cards[2].subtitle, "?@10.0.0.1");
    EXPECT_FALSE(cards[2].badge);
    EXPECT_FALSE(cards[3].badge) << "a group missing from the vault shows no badge";
    EXPECT_EQ(cards[4].subtitle, "s3://  \u00b7  Amazon S3 \u00b7 eu-west-1");
    EXPECT_EQ(cards[5].subtitle, "s3://  \u00b7  Amazon S3");
    EXPECT_EQ(cards[6].subtitle, "minio.lan:9000:/  \u00b7  MinIO");
    EXPECT_EQ(cards[6].database, v.databases[2].id);
}

TEST(SftpPlaces, TitlesCaptionsAndWrappingSteps)
{
    EXPECT_EQ(ss::picker_title(ss::Side::Left), "Choose this computer or a host");
    EXPECT_EQ(ss::picker_title(ss::Side::Right), "Choose this computer, a host or a bucket");
    EXPECT_EQ(ss::picker_caption(false),
        "No hosts in this vault yet. Add one under Hosts to see its files here.");
    // The position is unsigned, so stepping -1 from 0 must wrap to 3 of 4 and not underflow. With
    // no cards the result stays 0, a case where a plain modulo would divide by zero.
    const struct {
        std::size_t current;
        int step;
        std::size_t cards;
        std::size_t expected;
    } steps[]
        = { { 0, -1, 4, 3 }, { 3, 1, 4, 0 }, { 1, 1, 4, 2 }, { 0, 1, 0, 0 }, { 0, -1, 0, 0 } };
    for (const auto& s : steps)
        EXPECT_EQ(ss::step_card(s.current, s.step, s.cards), s.expected)
            << s.current << " " << s.step << " of " << s.cards;
}

} // namespace
