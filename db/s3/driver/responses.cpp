/*
 * Turns the bodies of S3 answers into plain values, and the two time formats S3 uses into
 * `DateTime`. Nearly every reader parses through `root`, which fails when the XML is broken or the
 * expected top element is missing; below that level a missing or malformed field mostly becomes an
 * absent value and does not fail the answer. Each reader owns its document for the length of the
 * call and copies out what it returns. Both time parsers check the layout by position and share
 * `from_parts` for the ranges and the conversion.
 */
#include "db/s3/driver/responses.hpp"

#include <pugixml.hpp>

#include <charconv>
#include <cstring>

namespace tarvo_db_s3::driver {

namespace {

    S3Failure unreadable(std::string text)
    {
        S3Failure f;
        f.kind = S3Failure::Kind::Response;
        f.text = std::move(text);
        return f;
    }

    // The node returned is only a handle into `doc`, which is why the caller supplies the document
    // and must keep it alive while using the node. `body` is copied by the parser and is not
    // needed afterwards.
    Read<pugi::xml_node> root(pugi::xml_document& doc, std::string_view body, const char* name)
    {
        const auto parsed = doc.load_buffer(body.data(), body.size(), pugi::parse_default);
        if (!parsed)
            return tarvo_base::fail(
                unreadable(std::string("unreadable XML: ") + parsed.description()));
        auto node = doc.child(name);
        if (!node)
            return tarvo_base::fail(
                unreadable(std::string("the answer has no ") + name + " element"));
        return node;
    }

    // Keeps a missing element (absent) apart from an empty one (an empty string); callers that
    // treat both alike must say so themselves.
    std::optional<std::string> text_of(const pugi::xml_node& parent, const char* name)
    {
        auto n = parent.child(name);
        if (!n)
            return std::nullopt;
        return std::string(n.text().get());
    }

    std::optional<std::int64_t> int_of(const pugi::xml_node& parent, const char* name)
    {
        auto t = text_of(parent, name);
        if (!t)
            return std::nullopt;
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(t->data(), t->data() + t->size(), v);
        // The whole text has to be one number that fits: "12x", " 12" and an overflowing value all
        // come back absent, not as a partial result.
        if (ec != std::errc() || p != t->data() + t->size())
            return std::nullopt;
        return v;
    }

    bool true_of(const pugi::xml_node& parent, const char* name)
    {
        auto t = text_of(parent, name);
        return t && *t == "true";
    }

    // Reads exactly `n` leading digits and ignores what follows, so callers check the separators.
    // `out` is meaningful only when this returns true.
    bool digits(std::string_view s, std::size_t n, int& out)
    {
        if (s.size() < n)
            return false;
        out = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return false;
            out = out * 10 + (s[i] - '0');
        }
        return true;
    }

    std::optional<core::DateTime> from_parts(int y, int mo, int d, int h, int mi, int s,
        std::uint32_t millis, std::int64_t offset_seconds)
    {
        // The values come from `digits` and cannot be negative, so the time fields need only an
        // upper bound. Second 60 is let through for leap seconds and counts as the first second of
        // the next minute.
        if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
            return std::nullopt;
        const std::int64_t days
            = core::days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
        // The offset is subtracted to reach UTC: 10:20:30 at +02:00 is 37230 - 7200 = 30030
        // seconds into the day, or 08:20:30.
        const std::int64_t secs = days * 86400 + h * 3600 + mi * 60 + s - offset_seconds;
        return core::date_time_from_unix(secs, millis * 1000000u);
    }

} // namespace

std::optional<core::DateTime> parse_iso_time(std::string_view t)
{
    int y, mo, d, h, mi, s;
    // Twenty characters are the 19 of date and time plus at least one for the zone. This test must
    // come first, as it makes the fixed indexes after it valid.
    if (t.size() < 20 || !digits(t, 4, y) || t[4] != '-' || !digits(t.substr(5), 2, mo)
        || t[7] != '-' || !digits(t.substr(8), 2, d)
        || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || !digits(t.substr(11), 2, h)
        || t[13] != ':' || !digits(t.substr(14), 2, mi) || t[16] != ':'
        || !digits(t.substr(17), 2, s))
        return std::nullopt;
    std::size_t i = 19;
    std::uint32_t millis = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        int n = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            // Digits after the third are stepped over without rounding: ".123456" gives 123. `n`
            // still counts them, so the padding below applies only to short fractions, where ".5"
            // becomes 500.
            if (n < 3)
                millis = millis * 10 + static_cast<std::uint32_t>(t[i] - '0');
            ++n;
            ++i;
        }
        if (n == 0)
            return std::nullopt;
        for (; n < 3; ++n)
            millis *= 10;
    }
    std::int64_t offset = 0;
    if (i < t.size() && (t[i] == 'Z' || t[i] == 'z')) {
        ++i;
    } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        int oh, om;
        // An offset takes six characters, sign included. "-05:30" gives -(5 * 3600 + 30 * 60) =
        // -19800 seconds.
        if (t.size() < i + 6 || !digits(t.substr(i + 1), 2, oh) || t[i + 3] != ':'
            || !digits(t.substr(i + 4), 2, om))
            return std::nullopt;
        offset = (oh * 3600 + om * 60) * (t[i] == '-' ? -1 : 1);
        i += 6;
    } else {
        // A time without a zone is refused, since the instant it means is unknown.
        return std::nullopt;
    }
    if (i != t.size())
        return std::nullopt;
    return from_parts(y, mo, d, h, mi, s, millis, offset);
}

std::optional<core::DateTime> parse_http_date(std::string_view t)
{
    // "Wed, 01 May 2024 10:20:30 GMT"
    static const char* months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const auto comma = t.find(", ");
    if (comma == std::string_view::npos)
        return std::nullopt;
    // The weekday is cut off without being compared with the date. What remains has fixed places:
    // day at 0, month at 3, year at 7, time at 12 and " GMT" at 20.
    t = t.substr(comma + 2);
    int d, y, h, mi, s;
    if (t.size() < 24 || !digits(t, 2, d) || t[2] != ' ' || t[6] != ' '
        || !digits(t.substr(7), 4, y) || t[11] != ' ' || !digits(t.substr(12), 2, h) || t[14] != ':'
        || !digits(t.substr(15), 2, mi) || t[17] != ':' || !digits(t.substr(18), 2, s)
        || t.substr(20) != " GMT")
        return std::nullopt;
    // Zero marks a month name that matched nothing; the comparison is case-sensitive.
    int mo = 0;
    for (int m = 0; m < 12; ++m)
        if (t.substr(3, 3) == months[m])
            mo = m + 1;
    if (!mo)
        return std::nullopt;
    return from_parts(y, mo, d, h, mi, s, 0, 0);
}

Read<BucketsPage> read_buckets(std::string_view body)
{
    pugi::xml_document doc;
    auto r = TRY(root(doc, body, "ListAllMyBucketsResult"));
    BucketsPage page;
    // If `Buckets` is missing, pugixml yields a null node without children, and the page is simply
    // empty.
    for (auto b : r.child("Buckets").children("Bucket")) {
        core::BucketInfo info;
        info.name = text_of(b, "Name").value_or("");
        if (auto created = text_of(b, "CreationDate"))
            info.created = parse_iso_time(*created);
        page.buckets.push_back(std::move(info));
    }
    page.continuation = text_of(r, "ContinuationToken");
    // An empty token is made absent, so that a token being present is enough to tell that another
    // page follows.
    if (page.continuation && page.continuation->empty())
        page.continuation.reset();
    return page;
}

Read<ObjectsPage> read_objects(std::string_view body)
{
    pugi::xml_document doc;
    auto r = TRY(root(doc, body, "ListBucketResult"));
    ObjectsPage page;
    for (auto c : r.children("Contents")) {
        // A key is text: one that holds elements (or is missing) names no object that could
        // be shown or reached.
        const auto key = c.child("Key");
        if (!key || key.find_child([](const pugi::xml_node& n) {
                return n.type() == pugi::node_element;
            })) {
            ++page.unreadable;
            // Only a positive size is added; a negative one would turn into a huge number in the
            // unsigned sum.
            if (const auto size = int_of(c, "Size"); size && *size > 0)
                page.unreadable_bytes += static_cast<std::uint64_t>(*size);
            continue;
        }
        ListedObject o;
        o.key = text_of(c, "Key");
        o.size = int_of(c, "Size");
        if (auto m = text_of(c, "LastModified"))
            o.last_modified = parse_iso_time(*m);
        o.storage_class = text_of(c, "StorageClass");
        page.contents.push_back(std::move(o));
    }
    // Prefixes stand beside `Contents` under the root, one in each `CommonPrefixes`; an entry
    // without a `Prefix` is passed over.
    for (auto p : r.children("CommonPrefixes"))
        if (auto prefix = text_of(p, "Prefix"))
            page.common_prefixes.push_back(std::move(*prefix));
    page.next_token = text_of(r, "NextContinuationToken");
    if (page.next_token && page.next_token->empty())
        page.next_token.reset();
    return page;
}

Read<VersionsPage> read_versions(std::string_view body)
{
    pugi::xml_document doc;
    auto r = TRY(root(doc, body, "ListVersionsResult"));
    VersionsPage page;
    // Only `Version` elements are taken. S3 lists delete markers under an element of their own,
    // and those do not appear in the page.
    for (auto v : r.children("Version")) {
        ListedVersion lv;
        lv.key = text_of(v, "Key");
        lv.version_id = text_of(v, "VersionId");
        lv.size = int_of(v, "Size");
        if (auto m = text_of(v, "LastModified"))
            lv.last_modified = parse_iso_time(*m);
        lv.is_latest = true_of(v, "IsLatest");
        page.versions.push_back(std::move(lv));
    }
    // Here the flag tells whether more follows. The markers are kept as received, so an empty one
    // stays an empty string, unlike the tokens of the other listings.
    page.truncated = true_of(r, "IsTruncated");
    page.next_key_marker = text_of(r, "NextKeyMarker");
    page.next_version_id_marker = text_of(r, "NextVersionIdMarker");
    return page;
}

Read<std::uint64_t> read_deleted_count(std::string_view body)
{
    pugi::xml_document doc;
    auto r = TRY(root(doc, body, "DeleteResult"));
    std::uint64_t n = 0;
    // Keys that S3 could not delete come as `Error` elements and are not counted, so the number
    // can be lower than that requested.
    for ([[maybe_unused]] auto d : r.children("Deleted"))
        ++n;
    return n;
}

Read<std::string> read_location(std::string_view body)
{
    // An answer without the element names no region: the bucket is in us-east-1.
    pugi::xml_document doc;
    const auto parsed = doc.load_buffer(body.data(), body.size(), pugi::parse_default);
    // `root` is not used, because a missing element is a valid answer here. A body with no element
    // at all is accepted as well and gives the empty string; other parse errors still fail.
    if (!parsed && parsed.status != pugi::status_no_document_element)
        return tarvo_base::fail(unreadable(std::string("unreadable XML: ") + parsed.description()));
    return std::string(doc.child("LocationConstraint").text().get());
}

Read<std::optional<std::string>> read_versioning(std::string_view body)
{
    pugi::xml_document doc;
    auto r = TRY(root(doc, body, "VersioningConfiguration"));
    return text_of(r, "Status");
}

Read<std::optional<core::BucketEncryption>> read_encryption(std::string_view body)
{
    pugi::xml_document doc;
    auto r = TRY(root(doc, body, "ServerSideEncryptionConfiguration"));
    for (auto rule : r.children("Rule")) {
        auto def = rule.child("ApplyServerSideEncryptionByDefault");
        if (!def)
            continue;
        const auto algorithm = text_of(def, "SSEAlgorithm").value_or("");
        core::BucketEncryption e;
        if (algorithm == "AES256") {
            e.kind = core::BucketEncryption::Kind::SseS3;
        } else if (algorithm == "aws:kms" || algorithm == "aws:kms:dsse") {
            e.kind = core::BucketEncryption::Kind::SseKms;
            e.kms_key_id = text_of(def, "KMSMasterKeyID");
        } else {
            // An algorithm not known here ends the search as undetermined; later rules are not
            // consulted.
            return std::optional<core::BucketEncryption> {};
        }
        return std::optional<core::BucketEncryption>(std::move(e));
    }
    return std::optional<core::BucketEncryption> {};
}

Read<std::optional<core::PublicAccessState>> read_public_access(std::string_view body)
{
    pugi::xml_document doc;
    auto r = TRY(root(doc, body, "PublicAccessBlockConfiguration"));
    int set = 0;
    for (const char* flag :
        { "BlockPublicAcls", "IgnorePublicAcls", "BlockPublicPolicy", "RestrictPublicBuckets" })
        set += true_of(r, flag) ? 1 : 0;
    using S = core::PublicAccessState;
    // All four flags are needed for Blocked and none for NotBlocked; one to three give
    // PartiallyBlocked. A missing flag counts as off.
    return std::optional<S>(set == 4 ? S::Blocked : set == 0 ? S::NotBlocked : S::PartiallyBlocked);
}

} // namespace tarvo_db_s3::driver
