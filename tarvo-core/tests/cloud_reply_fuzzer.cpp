// Fuzz target: the answers of the four cloud providers that host discovery reads, with what is
// made of them (servers, condensed machines, page links, error lines). The first byte picks
// the reader: "A" DigitalOcean droplets, "B" Hetzner servers, "C" EC2 instances, "D" EC2
// images, "E" Azure sign-in, "F" Azure machines, "G" Azure network interface, "H" Azure public
// address, "I" an error body, "J" the XML walker.
#include "tarvo-core/cloud/aws.hpp"
#include "tarvo-core/cloud/azure.hpp"
#include "tarvo-core/cloud/digitalocean.hpp"
#include "tarvo-core/cloud/hetzner.hpp"
#include "tarvo-core/cloud/request.hpp"
#include "tarvo-core/cloud/xml.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>

namespace {

using namespace tarvo_core::cloud;

// A page link is only followed to the origin of the first page.
void next_link(std::string_view first, const std::optional<std::string>& next)
{
    if (next && same_origin(first, *next) && !origin_of(*next))
        std::abort();
}

void digitalocean_page(std::string_view body)
{
    auto listing = digitalocean::read_listing(body);
    if (!listing)
        return;
    for (const auto& droplet : listing->droplets)
        (void)digitalocean::to_server(droplet);
    next_link("https://api.digitalocean.com/v2/droplets", listing->next);
}

void hetzner_page(std::string_view body)
{
    auto listing = hetzner::read_listing(body);
    if (!listing)
        return;
    for (const auto& server : listing->servers)
        (void)hetzner::to_server(server);
}

void ec2_instances(std::string_view body)
{
    auto page = aws::parse_describe_instances(body);
    if (!page)
        return;
    for (const auto& instance : page->instances) {
        (void)aws_login_user(instance.platform_details);
        (void)os_hint(instance.platform_details);
    }
}

void azure_machines(std::string_view body)
{
    auto listing = azure::read_vm_listing(body);
    if (!listing)
        return;
    for (const auto& vm : listing->value)
        for (const auto& nic : azure::condense(vm).nic_ids)
            if (azure::usable_resource_id(nic) && nic.front() != '/')
                std::abort();
    next_link("https://management.azure.com/subscriptions/s/providers", listing->next_link);
}

void azure_interface(std::string_view body)
{
    auto nic = azure::read_nic(body);
    if (nic)
        (void)azure::condense(*nic);
}

void azure_sign_in(std::string_view body)
{
    (void)azure::read_token_response(body);
    (void)azure::parse_token(body);
}

void xml_document(std::string_view body)
{
    (void)xml::walk(body, [](const xml::Path&, const xml::XmlEvent&) {});
    (void)xml::decode(body);
}

using Reader = void (*)(std::string_view);
constexpr Reader readers[] = {
    digitalocean_page,
    hetzner_page,
    ec2_instances,
    [](std::string_view body) { (void)aws::parse_describe_images(body); },
    azure_sign_in,
    azure_machines,
    azure_interface,
    [](std::string_view body) { (void)azure::read_public_ip(body); },
    [](std::string_view body) { (void)error_summary(body); },
    xml_document,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto pick = static_cast<unsigned>(data[0] + 256 - 'A') % std::size(readers);
    readers[pick](std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
