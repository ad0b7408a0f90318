/*
 * Gives tests two ways into a local server: plain libpq as the superuser for DDL and seed rows,
 * and the Redshift driver for the connection under test. A test calls `stand_in_database` first,
 * fills the stub tables through `setup`, then passes `profile` to `connect` and reads with `run`.
 * Both ways use the same database name and the same password from the environment. Failures are
 * recorded as gtest failures, so the helpers belong inside a running test.
 */
#pragma once

// The Amazon Redshift stand-in: the PostgreSQL server of scripts/test-servers. Redshift's own
// catalogue views (svv_table_info, pg_table_def) do not exist there; `stand_in_database`
// creates a database of its own with stub views over two tables the tests fill.

#include "testing/server_env.hpp"

#include "db/redshift/driver/connection.hpp"
#include "db/redshift/driver/redshift_driver.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace rs_test {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_db_redshift::driver::RedshiftDriver;
using tarvo_db_redshift::driver::connection::RedshiftConnection;

// The CREATE DATABASE text in `stand_in_database` spells this name out again, so the two must
// change together.
inline constexpr const char* database = "rs_stand_in";

inline std::string password_text()
{
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    const char* pw = std::getenv("TEST_PASSWORD");
    return pw ? pw : "";
}

inline core::ConnectionProfile profile(const std::string& port, const std::string& user,
    const std::string& ssl_mode, const std::string& db = database)
{
    // The password is not part of the profile; `connect` hands it over separately.
    core::ConnectionProfile p;
    p.config.kind = core::DriverKind::Redshift;
    p.config.host = "127.0.0.1";
    // The port must be decimal text that fits 16 bits; std::stoi throws when it finds no number.
    p.config.port = static_cast<std::uint16_t>(std::stoi(port));
    p.config.user = user;
    p.config.database = db;
    p.config.ssl_mode = ssl_mode;
    return p;
}

/// Runs statements as the server's superuser on `db`; false on any failure.
inline bool as_superuser(const std::string& port, const std::string& db, const std::string& sql,
    std::string* error = nullptr)
{
    // Values stand unquoted, so none may hold a space or a quote. libpq skips blanks after an
    // equals sign, so an empty password has to come last or it would swallow the next setting.
    const std::string text = "host=127.0.0.1 port=" + port + " user=postgres dbname=" + db
        + " sslmode=disable password=" + password_text();
    PGconn* c = PQconnectdb(text.c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
        // PQexec accepts several statements in one string, stops at the first error and returns
        // the last result.
        PGresult* r = PQexec(c, sql.c_str());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!ok && error)
            *error = PQresultErrorMessage(r);
        // PQclear frees the message text, so it is copied into `error` before this.
        PQclear(r);
    } else if (error) {
        *error = PQerrorMessage(c);
    }
    PQfinish(c);
    return ok;
}

/// Creates the stand-in database with its stub catalogue once; safe under parallel tests.
inline void stand_in_database(const std::string& port)
{
    std::string error;
    // CREATE DATABASE cannot run inside a transaction block, so it goes alone. Its result is
    // ignored; if the database is really missing, the next call fails to connect.
    as_superuser(
        port, "postgres", "CREATE DATABASE rs_stand_in OWNER app", &error); // may exist already
    ASSERT_TRUE(as_superuser(port, database,
        "SELECT pg_advisory_lock(55108);"
        "CREATE TABLE IF NOT EXISTS public.stub_table_info (\"schema\" text, \"table\" text, "
        "diststyle text, "
        "sortkey1 text, tbl_rows float8, size bigint, unsorted float8);"
        "CREATE TABLE IF NOT EXISTS public.stub_table_def (schemaname text, tablename text, "
        "\"column\" text, sortkey int);"
        "CREATE OR REPLACE VIEW public.svv_table_info AS SELECT * FROM public.stub_table_info;"
        "CREATE OR REPLACE VIEW public.pg_table_def AS SELECT * FROM public.stub_table_def;"
        "GRANT ALL ON public.stub_table_info, public.stub_table_def TO app;"
        "GRANT SELECT ON public.svv_table_info, public.pg_table_def TO app;"
        "GRANT ALL ON SCHEMA public TO app;"
        "SELECT pg_advisory_unlock(55108);",
        &error))
        << error;
}

inline std::unique_ptr<core::Connection> connect(const core::ConnectionProfile& p)
{
    // A failed connect is recorded and gives null, so callers check the pointer before use.
    RedshiftDriver driver;
    tarvo_base::SecretString pw(password_text());
    auto conn = driver.connect_with_password(p, &pw);
    EXPECT_TRUE(conn.has_value()) << (conn ? "" : conn.error().text());
    return conn ? std::move(*conn) : nullptr;
}

inline query::QueryResult run(core::Connection& c, const std::string& sql)
{
    // EXPECT is used because ASSERT needs a void function; after a failure the test goes on with
    // an empty result.
    auto r = c.execute(query::QueryRequest::from_statement(sql));
    EXPECT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().text());
    return r ? std::move(*r) : query::QueryResult {};
}

/// Statements the read-only connection refuses, as the superuser.
inline void setup(const std::string& port, const std::string& sql)
{
    std::string error;
    // A failed ASSERT leaves this helper only; the calling test continues.
    ASSERT_TRUE(as_superuser(port, database, sql, &error)) << error;
}

} // namespace rs_test
