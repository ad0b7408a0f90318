/*
 * Turns the JSON pages of the server listing into DiscoveredServer values. `discover` asks for one
 * page at a time, passes each body to `read_listing`, maps every server with `to_server` and
 * follows the page number the answer names. The readers in the anonymous namespace each handle one
 * record and call the next one down; the first failure travels up as a text and becomes a Parse
 * error, which drops the servers collected so far.
 */
#include "tarvo-core/cloud/hetzner.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/cloud/limits.hpp"
#include "tarvo-core/cloud/records.hpp"

#include <fmt/format.h>

namespace tarvo_core::cloud::hetzner {

namespace {

    using namespace records;

    Read<std::optional<Ip>> read_ip(const json::Value* value)
    {
        if (value == nullptr || value->kind == json::Kind::Null)
            return std::optional<Ip> {};
        const auto r = TRY(Record::open(*value, "Ip", { "ip" }));
        // An absent "ip" gives an empty text, while a null one fails, because `text_or_empty`
        // forgives only absence.
        return std::optional<Ip> { Ip { TRY(text_or_empty(r.get("ip"))) } };
    }

    Read<PublicNet> read_public_net(const json::Value* value)
    {
        // Unlike the addresses inside it, the record itself may be absent but not null: a null
        // goes on to `Record::open` and fails as an invalid type.
        if (value == nullptr)
            return PublicNet {};
        const auto r = TRY(Record::open(*value, "PublicNet", { "ipv4", "ipv6" }));
        PublicNet out;
        // `optional` differs from `get` only for a record written as an array: with one element,
        // the address at index 1 fails with "invalid length 1" instead of counting as absent.
        const auto* ipv4 = TRY(r.optional("ipv4"));
        out.ipv4 = TRY(read_ip(ipv4));
        const auto* ipv6 = TRY(r.optional("ipv6"));
        out.ipv6 = TRY(read_ip(ipv6));
        return out;
    }

    Read<Datacenter> read_datacenter(const json::Value* value)
    {
        if (value == nullptr)
            return Datacenter {};
        const auto r = TRY(Record::open(*value, "Datacenter", { "name" }));
        return Datacenter { TRY(text_or_empty(r.get("name"))) };
    }

    Read<std::optional<Image>> read_image(const json::Value* value)
    {
        if (value == nullptr || value->kind == json::Kind::Null)
            return std::optional<Image> {};
        const auto r = TRY(Record::open(*value, "Image", { "os_flavor", "description" }));
        return std::optional<Image> { Image {
            TRY(text_or_empty(r.get("os_flavor"))), TRY(text_or_empty(r.get("description"))) } };
    }

    Read<Server> read_server(const json::Value& value)
    {
        const auto r = TRY(Record::open(value, "Server",
            { "id", "name", "status", "public_net", "datacenter", "labels", "image" }));
        Server s;
        // The id is the one field a server can't do without; the others fall back to empty values
        // when an object leaves them out.
        s.id = TRY(r.required_u64("id"));
        s.name = TRY(text_or_empty(r.get("name")));
        s.status = TRY(text_or_empty(r.get("status")));
        s.public_net = TRY(read_public_net(r.get("public_net")));
        s.datacenter = TRY(read_datacenter(r.get("datacenter")));
        // Body, "servers", the server: the labels object is the fourth level.
        s.labels = TRY(free_map(r.get("labels"), 3));
        s.image = TRY(read_image(r.get("image")));
        return s;
    }

    Read<std::optional<std::uint32_t>> read_next_page(const json::Value* meta)
    {
        if (meta == nullptr)
            return std::optional<std::uint32_t> {};
        const auto m = TRY(Record::open(*meta, "Meta", { "pagination" }));
        const auto* pagination = m.get("pagination");
        if (pagination == nullptr)
            return std::optional<std::uint32_t> {};
        const auto p = TRY(Record::open(*pagination, "Pagination", { "next_page" }));
        const auto* next = TRY(p.optional("next_page"));
        // Null is accepted here and means the same as an absent field: no further page. A null
        // "pagination" or "meta" would fail instead.
        if (next == nullptr || next->kind == json::Kind::Null)
            return std::optional<std::uint32_t> {};
        return std::optional<std::uint32_t> { TRY(u32(*next)) };
    }

} // namespace

tarvo_base::Result<Listing, std::string> read_listing(std::string_view body)
{
    const auto value = TRY(parse_body(body));
    const auto r = TRY(Record::open(value, "Listing", { "servers", "meta" }));
    Listing out;
    out.servers = TRY(list(r.get("servers"), read_server));
    out.next_page = TRY(read_next_page(r.get("meta")));
    return out;
}

std::string ipv6_host(std::string_view network)
{
    const auto slash = network.find('/');
    if (slash == std::string_view::npos)
        return std::string(network);
    auto prefix = network.substr(0, slash);
    // Every trailing colon goes before "::1" is added, otherwise the colons would double up. For
    // "::/64" the prefix shrinks to nothing and the result is "::1".
    while (!prefix.empty() && prefix.back() == ':')
        prefix.remove_suffix(1);
    return fmt::format("{}::1", prefix);
}

DiscoveredServer to_server(const Server& server)
{
    DiscoveredServer s;
    s.id = std::to_string(server.id);
    // A server without a name is shown by its id, so id 42 gives the name "42".
    s.name = server.name.empty() ? s.id : server.name;
    // An IPv4 address wins if it has text; an empty one falls through to IPv6. An empty IPv6 text
    // has no slash, so `ipv6_host` returns it unchanged and the address stays empty.
    if (server.public_net.ipv4 && !server.public_net.ipv4->ip.empty())
        s.address = server.public_net.ipv4->ip;
    else if (server.public_net.ipv6)
        s.address = ipv6_host(server.public_net.ipv6->ip);
    s.username = "root";
    s.region = server.datacenter.name;
    s.tags = records::label_texts(server.labels);
    s.status = server.status;
    s.running = server.status == "running";
    s.os_hint = server.image ? os_hint(server.image->os_flavor + " " + server.image->description)
                             : os_hint("");
    return s;
}

asio::awaitable<tarvo_base::Result<std::vector<DiscoveredServer>, CloudError>> discover(
    const Client* client, const Settings* settings, const HetznerCredentials* credentials)
{
    const std::string authorization
        = "Bearer " + std::string(tarvo_base::text::trim(credentials->token.expose()));
    std::vector<DiscoveredServer> out;
    std::optional<std::uint32_t> next = 1;
    int sent = 0;
    while (next) {
        const auto page = *next;
        // Cleared before the request, so the loop ends unless this page's answer sets it again.
        next.reset();
        // The counter rises before the check: with the limit at 50, the pass that makes it 51
        // leaves before sending, and the servers of the 50 pages read are returned as a success.
        if (++sent > MAX_LIST_REQUESTS)
            break;
        Prepared request;
        request.url = settings->hetzner + fmt::format("/v1/servers?per_page={}&page={}", 50, page);
        request.headers.emplace_back("Authorization", authorization);
        auto body = co_await send(client, &request);
        if (!body)
            co_return tarvo_base::fail(std::move(body).error());
        auto listing = read_listing(*body);
        if (!listing)
            co_return tarvo_base::fail(CloudError::parse(std::move(listing).error()));
        for (const auto& server : listing->servers)
            out.push_back(to_server(server));
        // Only a higher page number is followed. If page 3 names 3 or 2 as the next one, the run
        // ends there instead of fetching the same pages again and adding their servers twice.
        if (listing->next_page && *listing->next_page > page)
            next = listing->next_page;
    }
    co_return out;
}

} // namespace tarvo_core::cloud::hetzner
