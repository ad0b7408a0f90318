/*
 * Runs small scripts through `run` against a host that keeps the operations it receives and
 * answers from a fixed table. Most checks compare three views of one run: what the script printed,
 * what the ledger and results hold, and what reached the host. A call that was refused shows in
 * the ledger but not in `host.calls`, which is how the tests tell a refusal by the engine from a
 * failure of the host. Limits and cancellation are exercised with real time and memory.
 */
#include "db/js/engine/engine.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tarvo_db_js::engine;
using tarvo_db_core::core::DbError;
using tarvo_db_core::core::DbResult;
using tarvo_db_core::core::FormattedError;
using tarvo_db_core::core::ScriptOperation;
using tarvo_db_core::core::ScriptOperationHost;
using tarvo_db_core::core::ScriptOperationResult;
using tarvo_db_core::query::ScriptMethod;
using C = ExecutionClassification;
using nlohmann::json;

namespace {

// The engine knows nothing of a database: a host that records the calls and answers from a
// table stands in for one.
class RecordingHost : public ScriptOperationHost {
public:
    // The operation is stored before the failure check, so a call the host fails still counts in
    // `calls`. Methods outside the table succeed with an empty result.
    DbResult<ScriptOperationResult> dispatch(const ScriptOperation& op) override
    {
        calls.push_back(op);
        if (fail_method && *fail_method == op.method)
            return tarvo_base::fail(DbError::query(FormattedError::create("server said no")));
        ScriptOperationResult r;
        switch (op.method) {
        case ScriptMethod::Find:
        case ScriptMethod::Aggregate:
            r.documents = { json { { "_id", 1 }, { "n", "a" } }, json { { "_id", 2 } } };
            break;
        case ScriptMethod::Count:
            r.documents = { json(3) };
            break;
        case ScriptMethod::InsertOne:
            r.inserted = 1;
            break;
        default:
            break;
        }
        return r;
    }
    std::vector<ScriptOperation> calls;
    // When set, each call of this method fails; the other methods are still answered from the
    // table.
    std::optional<ScriptMethod> fail_method;
};

// For scripts whose run must start: a script error is still returned in the outcome for the test
// to check. A `ScriptRunError` fails the test here without ending it, and the caller goes on with
// an empty outcome.
ScriptRunOutcome run_ok(
    const std::string& script, RecordingHost& host, C ceiling = C::Read, ScriptLimits limits = {})
{
    ScriptRunConfig config;
    config.script = script;
    config.ceiling = ceiling;
    config.limits = limits;
    auto r = run(config, host);
    EXPECT_TRUE(r) << (r ? "" : r.error().text());
    return r ? std::move(*r) : ScriptRunOutcome {};
}

} // namespace

TEST(ScriptEngine, PrintJoinsArgumentsAndLines)
{
    // Three arguments join with spaces and the object prints as JSON; the bare print() adds an
    // empty line, hence the two line feeds before "w".
    RecordingHost host;
    auto out = run_ok("print('a', 1, {x: 2}); print(); print('w');", host);
    EXPECT_EQ(out.error, std::nullopt);
    EXPECT_EQ(out.output, "a 1 {\"x\":2}\n\nw");
    // An empty first line leaves nothing behind it.
    out = run_ok("print(); print('w');", host);
    EXPECT_EQ(out.output, "w");
}

// The prelude's db and print reach the natives by their global names at each call, so a
// script that puts its own function under one of the names has its calls go through it.
TEST(ScriptEngine, ThePreludeCallsTheNativesByTheirGlobalNames)
{
    // `emit` and `send` hold the natives from before the replacement; without them the new
    // functions would call themselves without end. The "via find" line lacks the "> " because it
    // goes to the native directly, and the single host call shows that `send` passed the find on.
    RecordingHost host;
    auto out = run_ok("const emit = __print; globalThis.__print = (line) => emit('> ' + line);"
                      "const send = __dispatch;"
                      "globalThis.__dispatch = (k, n, m, a) => { emit('via ' + m);"
                      " return send(k, n, m, a); };"
                      "print('a', 1); db.users.find({});",
        host);
    EXPECT_EQ(out.error, std::nullopt);
    EXPECT_EQ(out.output, "> a 1\nvia find");
    EXPECT_EQ(host.calls.size(), 1u);
}

TEST(ScriptEngine, ScriptsHaveNoSystemModules)
{
    // `typeof` gives "undefined" for a name that does not exist instead of throwing, so one print
    // can probe four names.
    RecordingHost host;
    auto out = run_ok("print(typeof std, typeof os, typeof scriptArgs, typeof setTimeout)", host);
    EXPECT_EQ(out.output, "undefined undefined undefined undefined");
}

TEST(ScriptEngine, FindLoopPrintsAndRecordsTheLedger)
{
    // The find result is an ordinary array whose toArray() returns the array itself. The bracket
    // form reaches a collection with a dot in its name, and the 3 on the last line is the table's
    // answer for Count.
    RecordingHost host;
    auto out = run_ok("const docs = db.users.find({age: {$gte: 30}});\n"
                      "for (const d of docs) print(d._id);\n"
                      "print(docs.toArray() === docs, docs.length);\n"
                      "print(db['a.b'].countDocuments().documents[0]);",
        host);
    ASSERT_EQ(out.error, std::nullopt) << *out.error;
    EXPECT_EQ(out.output, "1\n2\ntrue 2\n3");
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0].target, "users");
    EXPECT_EQ(host.calls[0].args.at(0), json::parse(R"({"age":{"$gte":30}})"));
    EXPECT_EQ(host.calls[1].target, "a.b");
    EXPECT_EQ(host.calls[1].method, ScriptMethod::Count);
    ASSERT_EQ(out.ledger.size(), 2u);
    EXPECT_EQ(out.ledger[0].method, "find");
    EXPECT_EQ(out.ledger[0].classification, C::Read);
    // The host sees `ScriptMethod::Count`, while the ledger keeps the spelling the script used.
    EXPECT_EQ(out.ledger[1].method, "countDocuments");
    EXPECT_EQ(out.ledger[1].classification, C::Metadata);
    EXPECT_EQ(out.ledger[1].statement_index, 1u);
    ASSERT_EQ(out.results.size(), 2u);
    EXPECT_EQ(out.results[0].documents.size(), 2u);
}

TEST(ScriptEngine, QueryResultsRefuseCursorMethods)
{
    // The first script lets the refusal escape, so it becomes the run's error. The second catches
    // it and prints the message, so the run succeeds and the text arrives in the output instead.
    RecordingHost host;
    auto out = run_ok("db.c.find({}).limit(5)", host);
    EXPECT_EQ(out.error,
        ".limit() is not supported on script query results: find()/aggregate() already return "
        "a materialised array \xE2\x80\x94 use toArray() or iterate directly.");
    out = run_ok(
        "let r; try { db.c.aggregate([]).next() } catch (e) { r = e.message } print(r)", host);
    EXPECT_EQ(out.error, std::nullopt);
    // `rfind` with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(out.output.rfind(".next() is not supported", 0), 0u) << out.output;
}

TEST(ScriptEngine, UnknownMethodsAreRecordedWithoutClassification)
{
    // The name is turned down before there is an operation to classify, so the ledger entry has a
    // target and an error but no classification, and the host is not called.
    RecordingHost host;
    auto out = run_ok("db.c.getIndexes()", host);
    EXPECT_EQ(out.error, "unsupported script method: getIndexes()");
    ASSERT_EQ(out.ledger.size(), 1u);
    EXPECT_EQ(out.ledger[0].classification, std::nullopt);
    EXPECT_EQ(out.ledger[0].target, "c");
    EXPECT_TRUE(host.calls.empty());
}

TEST(ScriptEngine, EveryCallIsHeldAgainstTheCeiling)
{
    // An absent `error` means the call is allowed. The classification is expected either way,
    // since a refused call has been classified by then. The $lookup case hides its $merge in a
    // nested pipeline and still has to come out as Write.
    struct Case {
        const char* script;
        C ceiling;
        std::optional<std::string> error;
        std::optional<C> classification;
    } cases[] = {
        { "db.c.insertOne({a: 1})", C::Read,
            ".insertOne() is classified Write, which exceeds the confirmed Read ceiling for this "
            "run",
            C::Write },
        // AdminSafe stands above Destructive and below Admin.
        { "db.dropDatabase()", C::AdminSafe, std::nullopt, C::Destructive },
        { "db.runCommand({ping: 1})", C::AdminSafe,
            ".runCommand() is classified AdminDestructive, which exceeds the confirmed AdminSafe "
            "ceiling for this run",
            C::AdminDestructive },
        { "db.createCollection('x')", C::Destructive,
            ".createCollection() is classified AdminSafe, which exceeds the confirmed Destructive "
            "ceiling for this run",
            C::AdminSafe },
        { "db.c.aggregate([{$match: {}}, {$out: 't'}])", C::Read,
            ".aggregate() is classified Write, which exceeds the confirmed Read ceiling for this "
            "run",
            C::Write },
        { "db.c.aggregate([{$lookup: {from: 'x', pipeline: [{$merge: 'y'}]}}])", C::Write,
            std::nullopt, C::Write },
        { "db.c.count()", C::Metadata, std::nullopt, C::Metadata },
        { "db.c.find()", C::Metadata,
            ".find() is classified Read, which exceeds the confirmed Metadata ceiling for this run",
            C::Read },
    };
    for (const auto& c : cases) {
        // A new host for each case keeps the call counts apart.
        RecordingHost host;
        auto out = run_ok(c.script, host, c.ceiling);
        EXPECT_EQ(out.error, c.error) << c.script;
        ASSERT_EQ(out.ledger.size(), 1u) << c.script;
        EXPECT_EQ(out.ledger[0].classification, c.classification) << c.script;
        EXPECT_EQ(host.calls.size(), c.error ? 0u : 1u) << c.script;
    }
}

TEST(ScriptEngine, CaughtFailuresStayInTheLedger)
{
    // Four calls under the Read ceiling: 0 succeeds, 1 is refused by the engine, 2 is failed by
    // the host, 3 succeeds. The script catches both errors, so the run itself has none.
    RecordingHost host;
    host.fail_method = ScriptMethod::Count;
    auto out = run_ok("db.a.find();\n"
                      "try { db.a.insertOne({x: 1}) } catch (e) { print('refused:', e.message) }\n"
                      "try { db.a.count() } catch (e) { print('host:', e.message) }\n"
                      "db.a.find();",
        host);
    EXPECT_EQ(out.error, std::nullopt);
    EXPECT_EQ(out.output,
        "refused: .insertOne() is classified Write, which exceeds the confirmed Read ceiling for "
        "this run\nhost: server said no");
    ASSERT_EQ(out.ledger.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(out.ledger[i].statement_index, i);
    EXPECT_EQ(out.ledger[1].error.has_value(), true);
    EXPECT_EQ(out.ledger[2].error, "server said no");
    EXPECT_EQ(out.ledger[2].classification, C::Metadata);
    // Results exist just for the calls that succeeded, here 0 and 3. A position in `results` is
    // therefore not a statement index; the second result carries index 3.
    ASSERT_EQ(out.results.size(), 2u);
    EXPECT_EQ(out.results[1].statement_index, 3u);
}

TEST(ScriptEngine, AnUncaughtErrorKeepsEverythingBeforeIt)
{
    RecordingHost host;
    auto out
        = run_ok("db.a.find(); db.a.insertOne({}); throw new Error('stop here')", host, C::Write);
    // The throw is not a database call, so the index names the last call before it, the insert at
    // 1, although that call succeeded.
    EXPECT_EQ(out.error, "stop here");
    EXPECT_EQ(out.failed_statement_index, 1u);
    EXPECT_EQ(out.results.size(), 2u);
    EXPECT_EQ(out.results[1].counts.inserted, 1u);

    out = run_ok("throw 'plain'", host);
    // A thrown value that is no Error has no message; its type and text are reported instead. No
    // call was made in this run, so the index is 0.
    EXPECT_EQ(out.error, "uncaught string: plain");
    EXPECT_EQ(out.failed_statement_index, 0u);
    // Strict mode: assigning to an undeclared name is a reference error.
    out = run_ok("undeclared = 5", host);
    ASSERT_TRUE(out.error);
    EXPECT_NE(out.error->find("undeclared"), std::string::npos) << *out.error;
}

TEST(ScriptEngine, ArgumentsThatAreNotJsonAreThrownUnrecorded)
{
    // Calling `__dispatch` directly passes raw argument text that the prelude would not produce.
    // The text is turned down before an entry is written, so the ledger stays empty, unlike for an
    // unknown method.
    RecordingHost host;
    auto out = run_ok("__dispatch('container', 'c', 'find', '[')", host);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->rfind("invalid script arguments: ", 0), 0u) << *out.error;
    // One bracket outside 129 more gives 130 levels, past the limit of 128. The text is
    // well-formed JSON, so depth alone is the reason for the refusal.
    std::string deep = "[" + std::string(129, '[') + std::string(129, ']') + "]";
    out = run_ok("__dispatch('container', 'c', 'find', '" + deep + "')", host);
    EXPECT_EQ(out.error, "invalid script arguments: nesting deeper than 128 levels");
    EXPECT_TRUE(out.ledger.empty());
    out = run_ok("__dispatch('container', 'c')", host);
    EXPECT_TRUE(out.error);
}

TEST(ScriptEngine, RefusedConstructsNeverStartTheEngine)
{
    // Here `run` returns a `ScriptRunError` and no outcome, so `run_ok` cannot be used. The second
    // script has the word in a string, where it is refused as well.
    RecordingHost host;
    ScriptRunConfig config;
    config.script = "const x = await db.c.find()";
    auto r = run(config, host);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "script uses unsupported construct: await");
    config.script = "print(\"import\")";
    r = run(config, host);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "script uses unsupported construct: import");
}

TEST(ScriptEngine, MemoryAndStackExhaustionFailAsErrors)
{
    // `keep` holds on to each array of 1,048,576 elements, so the collector cannot free them and
    // the memory limit is reached. In `down` the "+ 1" after the call keeps each frame on the
    // stack.
    RecordingHost host;
    auto out = run_ok("const keep = []; while (true) keep.push(new Array(1 << 20).fill(7));", host);
    ASSERT_TRUE(out.error);
    EXPECT_NE(out.error->find("out of memory"), std::string::npos) << *out.error;
    out = run_ok("function down(n) { return down(n + 1) + 1 } down(0)", host);
    ASSERT_TRUE(out.error);
    EXPECT_NE(out.error->find("stack overflow"), std::string::npos) << *out.error;
    out = run_ok("JSON.parse('['.repeat(200000))", host);
    EXPECT_TRUE(out.error);
    // The process and the next run are fine.
    out = run_ok("print(1 + 1)", host);
    EXPECT_EQ(out.output, "2");
}

TEST(ScriptEngine, AnEndlessLoopEndsAtTheDeadline)
{
    // Uses the default limit of 30,000 ms, so this test takes about half a minute. The lower bound
    // of 29 seconds shows that the loop ran up to the limit and did not end for another reason.
    RecordingHost host;
    const auto start = std::chrono::steady_clock::now();
    auto out = run_ok("db.c.find(); for (;;) {}", host);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(out.error);
    EXPECT_EQ(*out.error, "interrupted");
    EXPECT_GE(took, std::chrono::seconds(29));
    EXPECT_LT(took, std::chrono::seconds(60));
    // The find made before the loop survives the interruption.
    EXPECT_EQ(out.ledger.size(), 1u);
}

TEST(ScriptEngine, ACancelEndsTheScriptAtOnce)
{
    RecordingHost host;
    ScriptRunConfig config;
    config.script = "let i = 0; for (;;) { i++ }";
    // The lambda holds its own copy of the shared pointer to the flag. The 200 ms give the script
    // time to enter its loop.
    std::thread canceller([flag = config.cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        flag->store(true);
    });
    const auto start = std::chrono::steady_clock::now();
    auto r = run(config, host);
    const auto took = std::chrono::steady_clock::now() - start;
    // Must come before the first ASSERT: a failed one returns from the test, and destroying a
    // thread that has not been joined ends the process.
    canceller.join();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, "interrupted");
    // Far below the 30 second limit, which reports the same "interrupted" text, so it was the flag
    // that ended the script.
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(ScriptEngine, OutputStageSearch)
{
    // Member names count, at any depth; the same text as a value, whether inside an object or
    // alone, does not.
    EXPECT_TRUE(contains_output_stage(json::parse(R"([{"$match":{}},{"$out":"t"}])")));
    EXPECT_TRUE(contains_output_stage(json::parse(R"({"$facet":{"a":[{"$merge":"x"}]}})")));
    EXPECT_FALSE(contains_output_stage(json::parse(R"({"out":"$out"})")));
    EXPECT_FALSE(contains_output_stage(json("$out")));
}
