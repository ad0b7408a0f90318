/*
 * Signs in with a client secret, pages through a subscription's machines and looks up an address
 * for each through its network interfaces. JSON bodies pass through the `read_*` functions, which
 * mirror the nesting of the answer and stop at the first failure with a text that the callers wrap
 * as a parse error. The `condense` overloads then flatten the records into `Vm` and `Nic`,
 * dropping empty ids and addresses. `discover` drives it all in a fixed order: the token first,
 * then every list page, then the interfaces and public addresses of one machine after another. A
 * failed request or unreadable body ends the whole discovery with that error.
 */
#include "tarvo-core/cloud/azure.hpp"

#include "tarvo-aws/encoding.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-core/cloud/limits.hpp"
#include "tarvo-core/cloud/records.hpp"

#include <fmt/format.h>

namespace tarvo_core::cloud::azure {

namespace {

    using namespace records;

    // Sent with the machine list; the single-resource lookups of interfaces and public addresses
    // use the version below.
    constexpr std::string_view LIST_API_VERSION = "2024-07-01";
    constexpr std::string_view RESOURCE_API_VERSION = "2024-05-01";
    // Prefix that marks a status code as the power state. `condense` selects by it and `discover`
    // cuts it off, so both must use the same text.
    constexpr std::string_view POWER_STATE = "PowerState/";

    std::string trimmed(std::string_view text)
    {
        return std::string(tarvo_base::text::trim(text));
    }

    Read<Reference> read_reference(const json::Value& value)
    {
        const auto r = TRY(Record::open(value, "Reference", { "id" }));
        return Reference { TRY(text_or_empty(r.get("id"))) };
    }

    Read<Status> read_status(const json::Value& value)
    {
        const auto r = TRY(Record::open(value, "Status", { "code" }));
        return Status { TRY(text_or_empty(r.get("code"))) };
    }

    // A null pointer means the key was absent from the parent object. That yields an empty name
    // here, which `discover` later replaces with a default user.
    Read<std::string> read_admin(const json::Value* value)
    {
        if (value == nullptr)
            return std::string {};
        const auto r = TRY(Record::open(*value, "OsProfile", { "adminUsername" }));
        return text_or_empty(r.get("adminUsername"));
    }

    Read<std::vector<Reference>> read_network_profile(const json::Value* value)
    {
        if (value == nullptr)
            return std::vector<Reference> {};
        const auto r = TRY(Record::open(*value, "NetworkProfile", { "networkInterfaces" }));
        return list(r.get("networkInterfaces"), read_reference);
    }

    // The image and the disk are read independently, so a machine with no image reference still
    // reports its disk's OS type, and absent parts stay empty strings.
    Read<StorageProfile> read_storage_profile(const json::Value* value)
    {
        StorageProfile out;
        if (value == nullptr)
            return out;
        const auto r = TRY(Record::open(*value, "StorageProfile", { "imageReference", "osDisk" }));
        if (const auto* image = r.get("imageReference")) {
            const auto i
                = TRY(Record::open(*image, "ImageReference", { "publisher", "offer", "sku" }));
            out.image_reference = { TRY(text_or_empty(i.get("publisher"))),
                TRY(text_or_empty(i.get("offer"))), TRY(text_or_empty(i.get("sku"))) };
        }
        if (const auto* disk = r.get("osDisk")) {
            const auto d = TRY(Record::open(*disk, "OsDisk", { "osType" }));
            out.os_disk.os_type = TRY(text_or_empty(d.get("osType")));
        }
        return out;
    }

    // An absent view and a JSON null both become an empty optional instead of an error, and the
    // machine then ends up without a power state.
    Read<std::optional<InstanceView>> read_instance_view(const json::Value* value)
    {
        if (value == nullptr || value->kind == json::Kind::Null)
            return std::optional<InstanceView> {};
        const auto r = TRY(Record::open(*value, "InstanceView", { "statuses" }));
        return std::optional<InstanceView> { InstanceView {
            TRY(list(r.get("statuses"), read_status)) } };
    }

    Read<VmProperties> read_vm_properties(const json::Value* value)
    {
        VmProperties out;
        if (value == nullptr)
            return out;
        const auto r = TRY(Record::open(*value, "VmProperties",
            { "osProfile", "networkProfile", "storageProfile", "instanceView" }));
        out.admin_username = TRY(read_admin(r.get("osProfile")));
        out.network_interfaces = TRY(read_network_profile(r.get("networkProfile")));
        out.storage_profile = TRY(read_storage_profile(r.get("storageProfile")));
        const auto* view = TRY(r.optional("instanceView"));
        out.instance_view = TRY(read_instance_view(view));
        return out;
    }

    Read<VmJson> read_vm(const json::Value& value)
    {
        const auto r = TRY(
            Record::open(value, "VmJson", { "id", "name", "location", "tags", "properties" }));
        VmJson out;
        out.id = TRY(text_or_empty(r.get("id")));
        out.name = TRY(text_or_empty(r.get("name")));
        out.location = TRY(text_or_empty(r.get("location")));
        // Body, "value", the machine: the tags object is the fourth level.
        out.tags = TRY(free_map(r.get("tags"), 3));
        out.properties = TRY(read_vm_properties(r.get("properties")));
        return out;
    }

    // The public address arrives here as a reference holding just an id; the address itself takes
    // a further request, made in `discover`. The private address is given inline.
    Read<IpConfigurationProperties> read_ip_configuration(const json::Value& value)
    {
        IpConfigurationProperties out;
        const auto c = TRY(Record::open(value, "IpConfiguration", { "properties" }));
        const auto* props = c.get("properties");
        if (props == nullptr)
            return out;
        const auto p = TRY(Record::open(
            *props, "IpConfigurationProperties", { "privateIPAddress", "publicIPAddress" }));
        out.private_ip_address = TRY(p.optional_text("privateIPAddress"));
        const auto* public_ip = TRY(p.optional("publicIPAddress"));
        // A JSON null counts as no public address, just as an absent key does, and is not handed
        // to `read_reference`.
        if (public_ip != nullptr && public_ip->kind != json::Kind::Null)
            out.public_ip_address = TRY(read_reference(*public_ip));
        return out;
    }

    // A form value: everything but the unreserved characters percent-encoded.
    std::string form_value(std::string_view text)
    {
        return tarvo_aws::uri_encode(text);
    }

} // namespace

// Reads success and failure answers alike, since all three fields are optional; `parse_token`
// decides which case it is.
tarvo_base::Result<TokenResponse, std::string> read_token_response(std::string_view body)
{
    const auto value = TRY(parse_body(body));
    const auto r = TRY(
        Record::open(value, "TokenResponse", { "access_token", "error", "error_description" }));
    TokenResponse out;
    out.access_token = TRY(r.optional_text("access_token"));
    out.error = TRY(r.optional_text("error"));
    out.error_description = TRY(r.optional_text("error_description"));
    return out;
}

tarvo_base::Result<VmListing, std::string> read_vm_listing(std::string_view body)
{
    const auto value = TRY(parse_body(body));
    const auto r = TRY(Record::open(value, "VmListing", { "value", "nextLink" }));
    VmListing out;
    out.value = TRY(list(r.get("value"), read_vm));
    out.next_link = TRY(r.optional_text("nextLink"));
    return out;
}

// An interface without properties gives an empty list, not an error, so the caller simply moves on
// to the next interface.
tarvo_base::Result<NicJson, std::string> read_nic(std::string_view body)
{
    const auto value = TRY(parse_body(body));
    const auto r = TRY(Record::open(value, "NicJson", { "properties" }));
    NicJson out;
    if (const auto* props = r.get("properties")) {
        const auto p = TRY(Record::open(*props, "NicProperties", { "ipConfigurations" }));
        out.ip_configurations = TRY(list(p.get("ipConfigurations"), read_ip_configuration));
    }
    return out;
}

tarvo_base::Result<PublicIpJson, std::string> read_public_ip(std::string_view body)
{
    const auto value = TRY(parse_body(body));
    const auto r = TRY(Record::open(value, "PublicIpJson", { "properties" }));
    PublicIpJson out;
    if (const auto* props = r.get("properties")) {
        const auto p = TRY(Record::open(*props, "PublicIpProperties", { "ipAddress" }));
        out.ip_address = TRY(p.optional_text("ipAddress"));
    }
    return out;
}

// Looks at the body alone, so the errors built here carry a fixed 400 whatever status the answer
// had. A non-empty token wins even if an error field is present; an empty token counts as none.
tarvo_base::Result<std::string, CloudError> parse_token(std::string_view body)
{
    auto read = read_token_response(body);
    if (!read)
        return tarvo_base::fail(CloudError::parse(std::move(read).error()));
    auto& token = *read;
    if (token.access_token && !token.access_token->empty())
        return std::move(*token.access_token);
    if (token.error) {
        // These codes mean the sign-in itself was refused. Another code, say "invalid_scope",
        // becomes an API error with the description as its text, or the code itself when there is
        // no description.
        if (*token.error == "invalid_grant" || *token.error == "invalid_client"
            || *token.error == "unauthorized_client")
            return tarvo_base::fail(CloudError::rejected());
        return tarvo_base::fail(
            CloudError::api(400, token.error_description.value_or(*token.error)));
    }
    return tarvo_base::fail(
        CloudError::api(400, token.error_description.value_or("no token in the answer")));
}

Vm condense(const VmJson& vm)
{
    Vm out;
    out.id = vm.id;
    out.name = vm.name;
    out.location = vm.location;
    out.admin_username = vm.properties.admin_username;
    for (const auto& nic : vm.properties.network_interfaces)
        if (!nic.id.empty())
            out.nic_ids.push_back(nic.id);
    out.tags = label_texts(vm.tags);
    const auto& storage = vm.properties.storage_profile;
    // One line of text for `os_hint` to search. Publisher "Canonical", offer "ubuntu", sku "22_04"
    // and type "Linux" give "Canonical ubuntu 22_04 Linux"; missing parts leave just their
    // separating spaces.
    out.os_text = fmt::format("{} {} {} {}", storage.image_reference.publisher,
        storage.image_reference.offer, storage.image_reference.sku, storage.os_disk.os_type);
    // Takes the first code with the power prefix: from "ProvisioningState/succeeded" and
    // "PowerState/running" the second is kept, prefix included. With no match the power state
    // stays empty.
    if (vm.properties.instance_view)
        for (const auto& status : vm.properties.instance_view->statuses)
            if (status.code.starts_with(POWER_STATE)) {
                out.power_state = status.code;
                break;
            }
    return out;
}

// Collects the ids and private addresses of all configurations in answer order, which matters
// because `discover` uses the first private address and tries the public ids from the front.
Nic condense(const NicJson& nic)
{
    Nic out;
    for (const auto& config : nic.ip_configurations) {
        if (config.public_ip_address && !config.public_ip_address->id.empty())
            out.public_ip_ids.push_back(config.public_ip_address->id);
        if (config.private_ip_address && !config.private_ip_address->empty())
            out.private_ips.push_back(*config.private_ip_address);
    }
    return out;
}

// The id is appended directly after the management host. Without a leading slash it could extend
// the host name, and "?" or "#" would cut into the api-version query that follows.
// "/subscriptions/a" passes; "", "//host/a" and "/a?b" do not.
bool usable_resource_id(std::string_view id)
{
    return id.starts_with('/') && !id.starts_with("//")
        && id.find_first_of("@?#\\") == std::string_view::npos;
}

asio::awaitable<tarvo_base::Result<std::vector<DiscoveredServer>, CloudError>> discover(
    const Client* client, const Settings* settings, const AzureCredentials* credentials)
{
    // Credentials are stored as typed, so stray white space has to go before the values are
    // encoded into the URL and the form.
    const auto tenant = trimmed(credentials->tenant_id);
    const auto client_id = trimmed(credentials->client_id);
    const auto subscription = trimmed(credentials->subscription_id);

    Prepared sign_in;
    sign_in.method = "POST";
    sign_in.url = fmt::format(
        "{}/{}/oauth2/v2.0/token", settings->azure_login, tarvo_aws::uri_encode(tenant));
    sign_in.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    // Each variable value is encoded on its own, so a secret such as "a&b" goes out as "a%26b" and
    // does not start a new form field.
    sign_in.body
        = fmt::format("client_id={}&client_secret={}&scope={}&grant_type=client_credentials",
            form_value(client_id),
            form_value(tarvo_base::text::trim(credentials->client_secret.expose())),
            form_value(settings->azure_management + "/.default"));
    auto answer = co_await exchange(client, &sign_in);
    // The body holds the client secret. It is wiped straight after the exchange, ahead of the
    // error return, so that both outcomes clear it.
    tarvo_base::wipe(sign_in.body.data(), sign_in.body.size());
    if (!answer)
        co_return tarvo_base::fail(std::move(answer).error());
    // A failure with a JSON body goes on to `parse_token`, which can tell refused credentials from
    // other errors. Anything else, such as a 502 with an HTML page, is reported here with its real
    // status.
    if ((answer->status < 200 || answer->status > 299) && !tarvo_base::json::parse(answer->body))
        co_return tarvo_base::fail(CloudError::api(
            static_cast<std::uint16_t>(answer->status), error_summary(answer->body)));
    auto token = parse_token(answer->body);
    if (!token)
        co_return tarvo_base::fail(std::move(token).error());
    // The header value is kept in a secret string and the plain token is overwritten once it has
    // been copied.
    const tarvo_base::SecretString authorization("Bearer " + *token);
    tarvo_base::wipe(token->data(), token->size());

    // Builds a request with the bearer header and leaves the method at its default. It holds a
    // reference to `authorization`, so it must not be used beyond this coroutine.
    const auto get = [&authorization](std::string url) {
        Prepared request;
        request.url = std::move(url);
        request.headers.emplace_back("Authorization", std::string(authorization.expose()));
        return request;
    };

    std::vector<Vm> vms;
    std::optional<std::string> next
        = fmt::format("{}/subscriptions/{}/providers/Microsoft.Compute/"
                      "virtualMachines?api-version={}&$expand=instanceView",
            settings->azure_management, tarvo_aws::uri_encode(subscription), LIST_API_VERSION);
    int sent = 0;
    while (next) {
        // Moving the string out leaves the optional engaged, so the reset is what lets the loop
        // end when no further link is set.
        auto request = get(std::move(*next));
        next.reset();
        // Counted before sending, so at most MAX_LIST_REQUESTS pages are fetched. Reaching the
        // limit is not an error: the machines gathered so far are still resolved and returned.
        if (++sent > MAX_LIST_REQUESTS)
            break;
        auto body = co_await send(client, &request);
        if (!body)
            co_return tarvo_base::fail(std::move(body).error());
        auto page = read_vm_listing(*body);
        if (!page)
            co_return tarvo_base::fail(CloudError::parse(std::move(page).error()));
        for (const auto& vm : page->value)
            vms.push_back(condense(vm));
        // The next request carries the token again, so a link is followed only within the same
        // origin. A link equal to the current URL is ignored, as it would fetch the same page over
        // and over.
        if (page->next_link && *page->next_link != request.url
            && same_origin(request.url, *page->next_link))
            next = std::move(page->next_link);
    }

    // Inserts the id as it stands, without encoding, so callers check it with `usable_resource_id`
    // first.
    const auto resource = [settings](const std::string& id) {
        return fmt::format(
            "{}{}?api-version={}", settings->azure_management, id, RESOURCE_API_VERSION);
    };
    std::vector<DiscoveredServer> out;
    for (const auto& vm : vms) {
        std::optional<std::string> public_address;
        std::optional<std::string> private_candidate;
        // Goes through the interfaces until one yields a public address, which saves the requests
        // for the rest. The first private address found on the way is kept as a fallback.
        for (const auto& nic_id : vm.nic_ids) {
            if (public_address)
                break;
            if (!usable_resource_id(nic_id))
                continue;
            auto request = get(resource(nic_id));
            auto body = co_await send(client, &request);
            if (!body)
                co_return tarvo_base::fail(std::move(body).error());
            auto read = read_nic(*body);
            if (!read)
                co_return tarvo_base::fail(CloudError::parse(std::move(read).error()));
            const auto nic = condense(*read);
            for (const auto& ip_id : nic.public_ip_ids) {
                if (!usable_resource_id(ip_id))
                    continue;
                auto ip_request = get(resource(ip_id));
                auto ip_body = co_await send(client, &ip_request);
                if (!ip_body)
                    co_return tarvo_base::fail(std::move(ip_body).error());
                auto ip = read_public_ip(*ip_body);
                if (!ip)
                    co_return tarvo_base::fail(CloudError::parse(std::move(ip).error()));
                // A public address resource may have no address assigned; the loop then tries the
                // next id.
                if (ip->ip_address && !ip->ip_address->empty()) {
                    public_address = std::move(ip->ip_address);
                    break;
                }
            }
            if (!public_address && !private_candidate && !nic.private_ips.empty())
                private_candidate = nic.private_ips.front();
        }
        DiscoveredServer s;
        s.id = vm.id;
        s.name = vm.name;
        // Public first, then private, and an empty string when neither was found; the machine is
        // listed in each case.
        s.address = public_address.value_or(private_candidate.value_or(std::string {}));
        s.username = vm.admin_username.empty() ? "azureuser" : vm.admin_username;
        s.region = vm.location;
        s.tags = vm.tags;
        // Cutting the prefix is valid because `condense` stores only codes that start with it:
        // "PowerState/deallocated" becomes "deallocated". A machine without a power state shows
        // "unknown" but counts as running.
        s.status = vm.power_state ? vm.power_state->substr(POWER_STATE.size()) : "unknown";
        s.running = !vm.power_state || *vm.power_state == "PowerState/running";
        s.os_hint = os_hint(vm.os_text);
        out.push_back(std::move(s));
    }
    co_return out;
}

} // namespace tarvo_core::cloud::azure
