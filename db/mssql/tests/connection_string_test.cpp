// Connection texts: the URL, key=value and JDBC forms read into login settings, the password
// put into a URL, and the masking of every text that reaches a log line or a message.

#include "db/mssql/driver/connection_string.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_mssql::driver;

namespace {

struct Expect {
    std::string host;
    std::uint16_t port = 1433;
    std::optional<std::string> instance {};
    std::string user {};
    std::string password {};
    std::optional<std::string> database {};
    Encryption encryption = Encryption::On;
    bool trust = true;
    std::string app = "torvane/1.1.1";
};

} // namespace

TEST(MssqlConnectionText, ReadsEachForm)
{
    const std::pair<const char*, Expect> cases[] = {
        { "sqlserver://host", { "host" } },
        { "sqlserver://host:+1433", { "host" } },
        { "mssql://sa:p%40ss@db:1500/my%20db", { "db", 1500, {}, "sa", "p@ss", "my db" } },
        { "sqlserver://host\\SQLEXPRESS:1500", { "host", 1433, "SQLEXPRESS" } },
        { "sqlserver://host\\B/?instance=A", { "host", 1433, "A" } },
        { "sqlserver://host/?encrypt=strict",
            { "host", 1433, {}, "", "", {}, Encryption::Required, false } },
        { "sqlserver://host/?encrypt=strict&trust=yes",
            { "host", 1433, {}, "", "", {}, Encryption::Required, true } },
        { "sqlserver://host/?ENCRYPT=No", { "host", 1433, {}, "", "", {}, Encryption::Off, true } },
        { "sqlserver://host?encrypt=false", { "host?encrypt=false" } },
        { "sqlserver://host/", { "host" } },
        { "sqlserver://us%FFer:pw@host", { "host", 1433, {}, "", "pw" } },
        { "sqlserver://@host", { "host" } },
        { "sqlserver://host/?applicationname=etl%20job",
            { "host", 1433, {}, "", "", {}, Encryption::On, true, "etl job" } },
        { "", { "localhost", 1433, {}, "", "", {}, Encryption::Off, false } },
        { "Server=tcp:(local),1433;User Id=sa",
            { "localhost", 1433, {}, "sa", "", {}, Encryption::Off, false } },
        { "Data Source=h\\INST;Initial "
          "Catalog=shop;Password=\"a;b\";Encrypt=yes;TrustServerCertificate=true",
            { "h", 1433, "INST", "", "a;b", "shop", Encryption::Required, true } },
        { "server=h;Application Name=", { "h", 1433, {}, "", "", {}, Encryption::Off, false, "" } },
        { "jdbc:sqlserver://h:1444;databaseName=db;user=u;password={p;w}",
            { "h", 1444, {}, "u", "p;w", "db", Encryption::Off, false } },
        { "jdbc:anything://h", { "h", 1433, {}, "", "", {}, Encryption::Off, false } },
    };
    for (const auto& [text, e] : cases) {
        auto r = read_connection_text(text);
        ASSERT_TRUE(r) << text << ": " << r.error().text;
        const auto& l = r->login;
        EXPECT_EQ(l.host, e.host) << text;
        EXPECT_EQ(l.port, e.port) << text;
        EXPECT_EQ(l.instance, e.instance) << text;
        EXPECT_EQ(l.user, e.user) << text;
        EXPECT_EQ(l.password.expose(), e.password) << text;
        EXPECT_EQ(l.database, e.database) << text;
        EXPECT_EQ(l.encryption, e.encryption) << text;
        EXPECT_EQ(l.trust_server_certificate, e.trust) << text;
        EXPECT_EQ(l.application, e.app) << text;
    }
}

TEST(MssqlConnectionText, RefusalsSayWhy)
{
    const std::pair<const char*, const char*> cases[] = {
        { "sqlserver://host:abc", "Conversion error: invalid SQL Server URI port" },
        { "sqlserver://host:", "Conversion error: invalid SQL Server URI port" },
        { "sqlserver://host:+", "Conversion error: invalid SQL Server URI port" },
        { "sqlserver://host:65536", "Conversion error: invalid SQL Server URI port" },
        { "sqlserver://host:1433?encrypt=false", "Conversion error: invalid SQL Server URI port" },
        { "SQLSERVER://host", "Conversion error: Conversion error: Invalid JDBC sub-protocol" },
        { "Server=host;Encrypt=maybe",
            "Conversion error: Conversion error: Invalid JDBC sub-protocol" },
        { "Server=h\u00e9", "Conversion error: Conversion error: Invalid JDBC token `\u00e9`" },
        { "jdbc:sqlserver://host:1433;databaseName=db;encrypt=maybe",
            "Conversion error: Connection string: Not a valid boolean" },
        { "jdbc:sqlserver://h;trustServerCertificate=true;trustServerCertificateCa=/ca.pem",
            "Conversion error: 'trust_cert' and 'trust_cert_ca' are mutual exclusive! Only use "
            "one." },
        { "jdbc:sqlserver://h:99999",
            "Conversion error: Conversion error: number too large to fit in target type" },
        { "jdbc:sqlserver://h:1x",
            "Conversion error: Conversion error: invalid digit found in string" },
        { "jdbc:sqlserver://h;key",
            "Conversion error: Conversion error: Property pairs must be joined by a `=`" },
        { "jdbc:sqlserver://h;a={b",
            "Conversion error: Conversion error: unclosed escape literal" },
        { "jdbc:sqlserver://h\u00e9",
            "Conversion error: Conversion error: Invalid JDBC token `\u00e9`" },
    };
    for (auto [text, message] : cases) {
        auto r = read_connection_text(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(client_text(r.error()), message) << text;
    }
}

TEST(MssqlConnectionText, PasswordGoesIntoAUrlWithoutOne)
{
    EXPECT_EQ(
        with_password("sqlserver://sa@host/db", "p@ss w"), "sqlserver://sa:p%40ss%20w@host/db");
    EXPECT_EQ(with_password("mssql://@host", "x"), "mssql://:x@host");
    EXPECT_EQ(with_password("sqlserver://sa:own@host", "x"), "sqlserver://sa:own@host");
    EXPECT_EQ(with_password("sqlserver://host", "x"), "sqlserver://host");
    EXPECT_EQ(with_password("sqlserver://sa@host", ""), "sqlserver://sa@host");
    EXPECT_EQ(with_password("Server=h;User=sa@x", "x"), "Server=h;User=sa@x");
    auto r = read_connection_text(with_password("sqlserver://sa@host", "p@ss"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->login.password.expose(), "p@ss");
}

TEST(MssqlConnectionText, MasksEveryPassword)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Server=h;Password=\"se;cret\";User=sa", "Server=h;Password=***;User=sa" },
        { "server=h; PWD = {x;y} ;uid=sa", "server=h; PWD =***;uid=sa" },
        { "Server=h;User=sa", "Server=h;User=sa" },
    };
    for (auto [text, masked] : cases)
        EXPECT_EQ(mask_connection_text(text), masked) << text;
    const std::string url = mask_connection_text("sqlserver://sa:se%40cret@host/db");
    EXPECT_EQ(url.find("se%40cret"), std::string::npos) << url;
}

TEST(MssqlFormUri, BuiltAndReadBack)
{
    using Values = std::map<std::string, std::string>;
    struct Built {
        Values values;
        const char* password;
        const char* uri;
    };
    const Built built[] = {
        { { { "host", "db" }, { "user", "sa" }, { "database", "master" } }, "",
            "sqlserver://sa@db:1433/master" },
        { { { "host", "db" }, { "port", "1500" }, { "instance", "SQLEXPRESS" } }, "",
            "sqlserver://db:1500/?instance=SQLEXPRESS" },
        { { { "host", "db" }, { "user", "CORP\\ann" }, { "database", "my db" } }, "p@ss",
            "sqlserver://CORP%5Cann:p%40ss@db:1433/my db" },
        { { { "host", "db" } }, "secret", "sqlserver://db:1433" },
    };
    for (const auto& b : built)
        EXPECT_EQ(build_form_uri(b.values, b.password), b.uri);

    struct Read {
        const char* uri;
        std::optional<Values> values;
    };
    const Read read[] = {
        { "postgres://db", std::nullopt },
        { "sqlserver://db", Values { { "host", "db" }, { "port", "1433" }, { "database", "" } } },
        { "mssql://sa:@db",
            Values { { "user", "sa" }, { "host", "db" }, { "port", "1433" }, { "database", "" } } },
        { "sqlserver://db:abc/x",
            Values { { "host", "db" }, { "port", "abc" }, { "database", "x" } } },
        { "sqlserver://db\\B/?INSTANCE=A%20B",
            Values {
                { "host", "db" }, { "port", "1433" }, { "database", "" }, { "instance", "A B" } } },
        { "sqlserver://db\\B",
            Values {
                { "host", "db" }, { "port", "1433" }, { "database", "" }, { "instance", "B" } } },
    };
    for (const auto& r : read)
        EXPECT_EQ(parse_form_uri(r.uri), r.values) << r.uri;

    const Values round { { "host", "db.example" }, { "port", "1500" }, { "user", "ann e" },
        { "database", "sales" }, { "instance", "I1" } };
    auto back = parse_form_uri(build_form_uri(round, "pä:ss"));
    ASSERT_TRUE(back);
    for (const auto& [key, value] : round)
        EXPECT_EQ(back->at(key), value) << key;
    EXPECT_EQ(back->at("password"), "pä:ss");
}
