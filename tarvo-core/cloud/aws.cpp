/*
 * Lists a region's EC2 instances and turns them into DiscoveredServer records. discover checks and
 * trims the credentials, pages through DescribeInstances, then looks up the names of the images in
 * use with DescribeImages. Each request goes through call, which has prepare_call sign it and then
 * sends it. The XML answers are read by event callbacks that recognise fields by their place in
 * the element path. Image names and platform details together form the text from which the login
 * user and OS hint are derived.
 */
#include "tarvo-core/cloud/aws.hpp"

#include "tarvo-aws/encoding.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-core/cloud/limits.hpp"
#include "tarvo-core/cloud/xml.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace tarvo_core::cloud::aws {

namespace {

    using xml::XmlEvent;

    std::shared_ptr<spdlog::logger> logger()
    {
        static const std::string name = "tarvo_core::cloud::aws";
        if (auto existing = spdlog::get(name))
            return existing;
        // The clone takes over the default logger's sinks and level; registering it lets the next
        // call find it by name.
        auto created = spdlog::default_logger()->clone(name);
        spdlog::register_logger(created);
        return created;
    }

    std::string trimmed(std::string_view text)
    {
        return std::string(tarvo_base::text::trim(text));
    }

    // The region becomes part of the request's host name, so only ASCII letters, digits and
    // hyphens pass. A dot or slash would change which host is addressed.
    bool region_name(std::string_view region)
    {
        if (region.empty())
            return false;
        return std::all_of(region.begin(), region.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '-';
        });
    }

    // The position of the innermost "instancesSet" in the path.
    std::optional<std::size_t> instances_set(const xml::Path& path)
    {
        // Counts down from the last element; the test comes before the decrement, so an empty path
        // ends the loop at once.
        for (std::size_t i = path.size(); i-- > 0;)
            if (path[i] == "instancesSet")
                return i;
        return std::nullopt;
    }

    // Collects one page of instances while the document is walked. current is set between the
    // start and end of an instance's item; tag_key and tag_value hold one tag until its own item
    // ends. Since fields are placed relative to instancesSet, the reservation levels above it do
    // not matter.
    struct InstanceReader {
        InstancesPage page;
        std::optional<Instance> current;
        std::optional<std::string> tag_key;
        std::optional<std::string> tag_value;

        void operator()(const xml::Path& path, const XmlEvent& event)
        {
            const auto set = instances_set(path);
            // Outside an instancesSet the one thing of interest is nextToken directly under the
            // root element, which marks that more pages follow.
            if (!set) {
                if (event.kind == XmlEvent::Kind::Text && path.size() == 2
                    && path[1] == "nextToken")
                    page.next_token = std::string(event.text);
                return;
            }
            const std::size_t item = *set + 1;
            if (path.size() <= item || path[item] != "item")
                return;
            // The number of elements below the instance's item: 0 is the item itself, 1 a field
            // such as instanceId, 2 a nested one such as placement/availabilityZone, and 3 the key
            // or value in tagSet/item.
            const std::size_t depth = path.size() - item - 1;
            // n must not exceed depth, or the index runs past the path; each use below checks
            // depth first.
            const auto at = [&](std::size_t n) { return path[item + n]; };
            const bool in_tag = depth >= 2 && at(1) == "tagSet" && at(2) == "item";
            switch (event.kind) {
            case XmlEvent::Kind::Start:
                if (depth == 0)
                    current = Instance {};
                return;
            case XmlEvent::Kind::End:
                if (depth == 0) {
                    if (current)
                        page.instances.push_back(std::move(*current));
                    // Cleared so that text met before the next item starts is not added to a
                    // finished instance.
                    current.reset();
                } else if (depth == 2 && in_tag) {
                    // Both halves are taken and cleared before any early return, so a key without
                    // a value, or the reverse, cannot carry over into the next tag.
                    auto key = std::exchange(tag_key, std::nullopt);
                    auto value = std::exchange(tag_value, std::nullopt).value_or("");
                    if (!current || !key)
                        return;
                    // The Name tag becomes the instance's name and is not listed as a tag. Keys
                    // starting with "aws:" are dropped. Of the rest, env with the value prod
                    // becomes "env=prod", and env with no value just "env".
                    if (*key == "Name")
                        current->name = std::move(value);
                    else if (!key->starts_with("aws:"))
                        current->tags.push_back(value.empty() ? *key : *key + "=" + value);
                }
                return;
            case XmlEvent::Kind::Text:
                break;
            }
            if (!current)
                return;
            std::string text(event.text);
            if (depth == 1) {
                const auto name = at(1);
                if (name == "instanceId")
                    current->instance_id = std::move(text);
                else if (name == "imageId")
                    current->image_id = std::move(text);
                else if (name == "keyName")
                    current->key_name = std::move(text);
                else if (name == "ipAddress")
                    current->public_ip = std::move(text);
                else if (name == "privateIpAddress")
                    current->private_ip = std::move(text);
                else if (name == "platformDetails")
                    current->platform_details = std::move(text);
            } else if (depth == 2) {
                if (at(1) == "placement" && at(2) == "availabilityZone")
                    current->availability_zone = std::move(text);
                else if (at(1) == "instanceState" && at(2) == "name")
                    current->state = std::move(text);
            } else if (depth == 3 && in_tag) {
                // Key and value may come in either order; they are joined when the tag's item
                // ends.
                if (at(3) == "key")
                    tag_key = std::move(text);
                else if (at(3) == "value")
                    tag_value = std::move(text);
            }
        }
    };

} // namespace

// The two parameters each EC2 request starts with; discover appends the others, such as NextToken,
// to this list.
tarvo_aws::Fields action(std::string_view name)
{
    return { { "Action", std::string(name) }, { "Version", "2016-11-15" } };
}

// Builds the URL and signed headers without sending anything. The time comes from the caller and
// not from the clock, so one set of arguments describes one exact request.
Prepared prepare_call(const Settings& settings, const Keys& keys, std::string_view region,
    const tarvo_aws::Fields& parameters, std::chrono::system_clock::time_point now)
{
    tarvo_aws::Request request;
    request.method = "GET";
    request.host = fmt::format("ec2.{}.{}", region, settings.aws_domain);
    request.path = "/";
    request.query = parameters;
    tarvo_aws::Credentials credentials { keys.access_key_id, keys.secret_access_key,
        keys.session_token };
    // Host, path and query have to be set by now, because the signature covers them; a later
    // change would invalidate it. The hash is that of an empty body, as a GET sends none.
    tarvo_aws::sign(request, credentials, { std::string(region), "ec2" }, tarvo_aws::sha256_hex(""),
        now, tarvo_aws::PathMode::Normalized);
    Prepared out;
    // Written from the same canonical form of the query that signing uses, so the parameters sent
    // match those signed in order and escaping.
    out.url = fmt::format("{}://{}/?{}", settings.aws_scheme, request.host,
        tarvo_aws::canonical_query(request.query));
    out.headers = std::move(request.headers);
    return out;
}

// The arguments are pointers and a view, not copies, so the caller must keep what they refer to
// alive until the awaited result arrives; discover holds it in its own frame. The clock is read
// here, which gives each page and each chunk its own signing time.
asio::awaitable<tarvo_base::Result<std::string, CloudError>> call(const Client* client,
    const Settings* settings, const Keys* keys, std::string_view region,
    const tarvo_aws::Fields* parameters)
{
    const auto request
        = prepare_call(*settings, *keys, region, *parameters, std::chrono::system_clock::now());
    co_return co_await send(client, &request);
}

tarvo_base::Result<InstancesPage, CloudError> parse_describe_instances(std::string_view document)
{
    InstanceReader reader;
    // std::ref passes the reader by reference, so the page gathers in this object and not in a
    // copy of it.
    if (auto walked = xml::walk(document, std::ref(reader)); !walked)
        return tarvo_base::fail(CloudError::parse(std::move(walked).error()));
    return std::move(reader.page);
}

// Maps image IDs to image names. An image goes into the map when its item ends, and only if both
// were seen; one without a name is left out.
tarvo_base::Result<std::map<std::string, std::string>, CloudError> parse_describe_images(
    std::string_view document)
{
    std::map<std::string, std::string> names;
    std::optional<std::string> id;
    std::optional<std::string> name;
    auto walked = xml::walk(document, [&](const xml::Path& path, const XmlEvent& event) {
        // The path must be exactly root, imagesSet, item and field. The fixed size keeps out
        // elements of the same name nested deeper in an image.
        if (event.kind == XmlEvent::Kind::Text && path.size() == 4 && path[1] == "imagesSet"
            && path[2] == "item") {
            if (path[3] == "imageId")
                id = std::string(event.text);
            else if (path[3] == "name")
                name = std::string(event.text);
        } else if (event.kind == XmlEvent::Kind::End && path.size() == 3 && path[1] == "imagesSet"
            && path[2] == "item") {
            // Emptied at the end of each item, so an image that lacks a name does not receive its
            // predecessor's.
            auto taken_id = std::exchange(id, std::nullopt);
            auto taken_name = std::exchange(name, std::nullopt);
            if (taken_id && taken_name)
                names[std::move(*taken_id)] = std::move(*taken_name);
        }
    });
    if (!walked)
        return tarvo_base::fail(CloudError::parse(std::move(walked).error()));
    return names;
}

// Runs the whole lookup. A failed or unreadable instance page ends it with an error, while a
// failed image request costs only the image names.
asio::awaitable<tarvo_base::Result<std::vector<DiscoveredServer>, CloudError>> discover(
    const Client* client, const Settings* settings, const AwsCredentials* credentials)
{
    const std::string region = trimmed(credentials->region);
    if (!region_name(region))
        co_return tarvo_base::fail(
            CloudError::parse(fmt::format("\u201c{}\u201d is not a region name", region)));
    Keys keys;
    keys.access_key_id = trimmed(credentials->access_key_id);
    keys.secret_access_key
        = tarvo_base::SecretString(tarvo_base::text::trim(credentials->secret_access_key.expose()));
    // A token that is blank after trimming leaves session_token unset, as for long-term keys,
    // instead of passing on an empty one.
    if (const auto token = tarvo_base::text::trim(credentials->session_token.expose());
        !token.empty())
        keys.session_token = tarvo_base::SecretString(token);

    std::vector<Instance> instances;
    std::optional<std::string> token;
    // The cap ends the paging even if the service keeps returning tokens.
    for (int sent = 0; sent < MAX_LIST_REQUESTS; ++sent) {
        auto parameters = action("DescribeInstances");
        // The first request has no token. exchange empties the variable as its value is used, so a
        // token is sent once.
        if (token)
            parameters.emplace_back("NextToken", std::move(*std::exchange(token, std::nullopt)));
        auto body = co_await call(client, settings, &keys, region, &parameters);
        if (!body)
            co_return tarvo_base::fail(std::move(body).error());
        auto page = parse_describe_instances(*body);
        if (!page)
            co_return tarvo_base::fail(std::move(page).error());
        for (auto& instance : page->instances)
            instances.push_back(std::move(instance));
        // A missing or empty token marks the last page.
        if (!page->next_token || page->next_token->empty())
            break;
        token = std::move(page->next_token);
    }

    std::vector<std::string> image_ids;
    for (const auto& instance : instances)
        if (!instance.image_id.empty())
            image_ids.push_back(instance.image_id);
    // std::unique drops only neighbouring duplicates, so the sort has to come first: b, a, b
    // becomes a, b, b and then a, b. Many instances can share an image, and each ID is asked for
    // once.
    std::sort(image_ids.begin(), image_ids.end());
    image_ids.erase(std::unique(image_ids.begin(), image_ids.end()), image_ids.end());

    std::map<std::string, std::string> image_names;
    for (std::size_t start = 0; start < image_ids.size(); start += IMAGE_CHUNK) {
        auto parameters = action("DescribeImages");
        const auto end = std::min(image_ids.size(), start + IMAGE_CHUNK);
        // Numbering starts again at 1 in each request: the first ID of the second chunk has i
        // equal to start and is sent as ImageId.1.
        for (std::size_t i = start; i < end; ++i)
            parameters.emplace_back(fmt::format("ImageId.{}", i - start + 1), image_ids[i]);
        auto body = co_await call(client, settings, &keys, region, &parameters);
        // Image names only refine the login user and the OS hint, so a failure here is logged and
        // the servers are still returned. Names from earlier chunks are kept and no further chunk
        // is tried.
        if (!body) {
            logger()->warn(
                "EC2 DescribeImages failed, logins fall back to ec2-user: {}", body.error().text());
            break;
        }
        auto names = parse_describe_images(*body);
        if (!names)
            co_return tarvo_base::fail(std::move(names).error());
        for (auto& [id, name] : *names)
            image_names[id] = std::move(name);
    }

    std::vector<DiscoveredServer> out;
    for (const auto& instance : instances) {
        // Instances that are ending or gone are left out. Those in other states, such as stopped,
        // are listed with running set to false.
        if (instance.state == "shutting-down" || instance.state == "terminated")
            continue;
        const auto found = image_names.find(instance.image_id);
        // Without a known image name the text is a space and the platform details, so these alone
        // have to identify the system.
        const std::string os_text = (found == image_names.end() ? std::string {} : found->second)
            + " " + instance.platform_details;
        DiscoveredServer s;
        s.id = instance.instance_id;
        s.name = instance.name.value_or(instance.instance_id);
        // The public address is preferred, then the private one; with neither, the address is an
        // empty string.
        s.address = instance.public_ip ? *instance.public_ip
                                       : instance.private_ip.value_or(std::string {});
        s.username = aws_login_user(os_text);
        s.region = instance.availability_zone;
        s.tags = instance.tags;
        if (instance.key_name && !instance.key_name->empty())
            s.tags.push_back("key=" + *instance.key_name);
        s.status = instance.state;
        s.running = instance.state == "running";
        s.os_hint = os_hint(os_text);
        out.push_back(std::move(s));
    }
    co_return out;
}

} // namespace tarvo_core::cloud::aws
