/*
 * Lists an account's droplets page by page and turns each into a `DiscoveredServer`. `discover`
 * sends the requests, `read_listing` parses a body into droplets and the link to the next page,
 * and `to_server` picks the address and fills in defaults. Unlike a machine whose addresses need
 * separate lookups, a droplet comes with its networks in the list, so one request per page is
 * enough. The first failed request or unreadable page ends the run with an error, and servers
 * already gathered are not returned.
 */
#include "tarvo-core/cloud/digitalocean.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/cloud/limits.hpp"
#include "tarvo-core/cloud/records.hpp"

namespace tarvo_core::cloud::digitalocean {

namespace {

    using namespace records;

    Read<Address> read_address(const json::Value& value)
    {
        const auto r = TRY(Record::open(value, "Address", { "ip_address", "type" }));
        return Address { TRY(text_or_empty(r.get("ip_address"))),
            TRY(text_or_empty(r.get("type"))) };
    }

    // Absent networks give two empty lists; `to_server` then leaves the address empty.
    Read<Networks> read_networks(const json::Value* value)
    {
        if (value == nullptr)
            return Networks {};
        const auto r = TRY(Record::open(*value, "Networks", { "v4", "v6" }));
        return Networks { TRY(list(r.get("v4"), read_address)),
            TRY(list(r.get("v6"), read_address)) };
    }

    Read<Image> read_image(const json::Value* value)
    {
        if (value == nullptr)
            return Image {};
        const auto r = TRY(Record::open(*value, "Image", { "distribution", "name" }));
        return Image { TRY(text_or_empty(r.get("distribution"))),
            TRY(text_or_empty(r.get("name"))) };
    }

    Read<Region> read_region(const json::Value* value)
    {
        if (value == nullptr)
            return Region {};
        const auto r = TRY(Record::open(*value, "Region", { "slug" }));
        return Region { TRY(text_or_empty(r.get("slug"))) };
    }

    Read<Droplet> read_droplet(const json::Value& value)
    {
        const auto r = TRY(Record::open(
            value, "Droplet", { "id", "name", "status", "region", "tags", "image", "networks" }));
        Droplet d;
        // The id is the one required field, because it identifies the server and stands in for a
        // missing name. The text fields fall back to empty strings.
        d.id = TRY(r.required_u64("id"));
        d.name = TRY(text_or_empty(r.get("name")));
        d.status = TRY(text_or_empty(r.get("status")));
        d.region = TRY(read_region(r.get("region")));
        d.tags = TRY(list(r.get("tags"), text));
        d.image = TRY(read_image(r.get("image")));
        d.networks = TRY(read_networks(r.get("networks")));
        return d;
    }

    // Paging ends quietly when "links", "pages" or "next" is absent: each yields an empty
    // optional, not an error.
    Read<std::optional<std::string>> read_next(const json::Value* links)
    {
        if (links == nullptr)
            return std::optional<std::string> {};
        const auto l = TRY(Record::open(*links, "Links", { "pages" }));
        const auto* pages = l.get("pages");
        if (pages == nullptr)
            return std::optional<std::string> {};
        const auto p = TRY(Record::open(*pages, "Pages", { "next" }));
        return optional_text(TRY(p.optional("next")));
    }

} // namespace

tarvo_base::Result<Listing, std::string> read_listing(std::string_view body)
{
    const auto value = TRY(parse_body(body));
    const auto r = TRY(Record::open(value, "Listing", { "droplets", "links" }));
    Listing out;
    out.droplets = TRY(list(r.get("droplets"), read_droplet));
    out.next = TRY(read_next(r.get("links")));
    return out;
}

DiscoveredServer to_server(const Droplet& d)
{
    DiscoveredServer s;
    s.id = std::to_string(d.id);
    // A droplet with id 42 and no name is shown as "42".
    s.name = d.name.empty() ? s.id : d.name;
    const Address* chosen = nullptr;
    for (const auto& a : d.networks.v4)
        if (!chosen && a.type == "public")
            chosen = &a;
    for (const auto& a : d.networks.v6)
        if (!chosen && a.type == "public")
            chosen = &a;
    if (!chosen && !d.networks.v4.empty())
        chosen = &d.networks.v4.front();
    s.address = chosen ? chosen->ip_address : std::string {};
    s.username = "root";
    s.region = d.region.slug;
    s.tags = d.tags;
    s.running = d.status == "active";
    // "active" is shown as "running"; other states, such as "off", keep their own word. `running`
    // must be set first, as this line reads it.
    s.status = s.running ? "running" : d.status;
    s.os_hint = os_hint(d.image.distribution + " " + d.image.name);
    return s;
}

asio::awaitable<tarvo_base::Result<std::vector<DiscoveredServer>, CloudError>> discover(
    const Client* client, const Settings* settings, const DigitalOceanCredentials* credentials)
{
    const std::string authorization
        = "Bearer " + std::string(tarvo_base::text::trim(credentials->token.expose()));
    std::vector<DiscoveredServer> out;
    std::optional<std::string> next = settings->digitalocean + "/v2/droplets?per_page=200";
    int sent = 0;
    while (next) {
        Prepared request;
        request.url = std::move(*next);
        // A moved-from optional still holds a value, so without the reset the loop would go on
        // after the last page.
        next.reset();
        // At most MAX_LIST_REQUESTS pages are fetched; beyond that the servers collected so far
        // are returned as a success.
        if (++sent > MAX_LIST_REQUESTS)
            break;
        request.headers.emplace_back("Authorization", authorization);
        auto body = co_await send(client, &request);
        if (!body)
            co_return tarvo_base::fail(std::move(body).error());
        auto listing = read_listing(*body);
        if (!listing)
            co_return tarvo_base::fail(CloudError::parse(std::move(listing).error()));
        for (const auto& d : listing->droplets)
            out.push_back(to_server(d));
        // The token goes out with every page request, so a link to another origin is not followed.
        // A link back to the page just read ends the loop too.
        if (listing->next && *listing->next != request.url
            && same_origin(request.url, *listing->next))
            next = std::move(listing->next);
    }
    co_return out;
}

} // namespace tarvo_core::cloud::digitalocean
