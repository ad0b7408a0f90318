/*
 * Runs a script in a fresh QuickJS runtime and passes its database calls to a host, within limits
 * on memory, stack and time and under a ceiling on the kind of operation. run() scans the script
 * first, then evaluates a prelude and the script in one context, where the natives __dispatch and
 * __print lead back into C++. Both natives find the run's shared state through the Binding kept as
 * the context's opaque pointer, so it must be set before any script code runs. When the script
 * fails, the ledger, results and output gathered until then are still returned, together with the
 * error.
 */
#include "db/js/engine/engine.hpp"

#include "db/core/data/json_read.hpp"
#include "db/core/query/document_checks.hpp"
#include "db/js/scan/scan.hpp"

#include <fmt/format.h>
#include <quickjs.h>

#include <cassert>
#include <utility>

namespace tarvo_db_js::engine {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;

namespace {

    // Nesting limit handed to the JSON reader for a call's arguments. contains_output_stage() goes
    // one call deeper per level, so this also bounds its recursion.
    constexpr std::size_t argument_depth_limit = 128;

    // What the two natives share during one run. Only the run's own thread touches it; `busy`
    // checks that no two uses of it overlap.
    struct EngineState {
        // Holds successful calls and recorded failures alike, while results gets successful calls
        // only.
        std::vector<ScriptLedgerEntry> ledger;
        std::vector<ScriptStatementResult> results;
        std::string output;
        // Shared by both lists, so a result and its ledger entry carry the same number. Success,
        // failure, success gives 0, 1, 2 in the ledger and 0, 2 in results.
        std::size_t next_statement_index = 0;
        bool busy = false;
    };

    // Marks the state as in use for one scope. It is a check and not a lock: a nested use trips
    // the assert in debug builds. record_failure() opens one itself, so it must be called while
    // none is held.
    class ExclusiveUse {
    public:
        explicit ExclusiveUse(EngineState& state)
            : state_(state)
        {
            assert(!state_.busy);
            state_.busy = true;
        }
        ~ExclusiveUse() { state_.busy = false; }
        // A copy would clear the flag at its own end while the first holder was still at work.
        ExclusiveUse(const ExclusiveUse&) = delete;
        ExclusiveUse& operator=(const ExclusiveUse&) = delete;
        EngineState* operator->() const { return &state_; }

    private:
        EngineState& state_;
    };

    // What the natives need from the run. The pointers are borrowed from run() and its caller, and
    // must stay valid until the context is freed; cancel may be null.
    struct Binding {
        EngineState* state = nullptr;
        core::ScriptOperationHost* host = nullptr;
        const std::atomic<bool>* cancel = nullptr;
        ExecutionClassification ceiling = ExecutionClassification::Read;
    };

    struct Interrupt {
        std::chrono::steady_clock::time_point deadline;
        const std::atomic<bool>* cancel = nullptr;
    };

    // QuickJS calls this from time to time while script code runs, and a nonzero result stops the
    // script. It is not called while a native waits for the host, so a long database call can pass
    // the deadline before the script is stopped.
    int interrupt_handler(JSRuntime*, void* opaque)
    {
        const auto* i = static_cast<const Interrupt*>(opaque);
        if (i->cancel && i->cancel->load())
            return 1;
        return std::chrono::steady_clock::now() >= i->deadline ? 1 : 0;
    }

    struct RuntimeFree {
        void operator()(JSRuntime* rt) const { JS_FreeRuntime(rt); }
    };
    struct ContextFree {
        void operator()(JSContext* ctx) const { JS_FreeContext(ctx); }
    };

    // Yields an empty text when the value cannot be converted. The exception from that attempt is
    // taken and freed, so that it does not stay pending and get mistaken for a later failure. The
    // length is passed along, so a NUL inside the text survives.
    std::string to_text(JSContext* ctx, JSValueConst value)
    {
        std::size_t len = 0;
        const char* s = JS_ToCStringLen(ctx, &len, value);
        if (!s) {
            JS_FreeValue(ctx, JS_GetException(ctx));
            return {};
        }
        std::string out(s, len);
        JS_FreeCString(ctx, s);
        return out;
    }

    // Throws an ordinary Error whose message is exactly `message`.
    JSValue throw_error(JSContext* ctx, const std::string& message)
    {
        JSValue error = JS_NewError(ctx);
        // Creating the error failed, so an exception is already pending and is passed on as it is.
        if (JS_IsException(error))
            return JS_EXCEPTION;
        // The text goes in by length and not as a printf format, so a '%' in a server's message
        // stays as it is. The new string belongs to the property afterwards, and JS_Throw takes
        // over the error, so neither is freed here.
        JS_DefinePropertyValueStr(ctx, error, "message",
            JS_NewStringLen(ctx, message.data(), message.size()),
            JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
        return JS_Throw(ctx, error);
    }

    // Gives the failed call a statement number and a ledger entry, but raises nothing; the caller
    // throws the same text into the script afterwards. The classification is empty for calls
    // stopped before one was worked out.
    void record_failure(EngineState& state, std::string_view kind, std::string_view name,
        std::string_view method, std::optional<ExecutionClassification> classification,
        std::string message)
    {
        ExclusiveUse s(state);
        ScriptLedgerEntry entry;
        entry.method = std::string(method);
        if (kind != "database")
            entry.target = std::string(name);
        entry.error = std::move(message);
        entry.statement_index = s->next_statement_index++;
        entry.classification = classification;
        s->ledger.push_back(std::move(entry));
    }

    ExecutionClassification classify(query::ScriptMethod method, const nlohmann::json& args)
    {
        using M = query::ScriptMethod;
        using C = ExecutionClassification;
        switch (method) {
        case M::Find:
            return C::Read;
        // Normally a read, but an output stage anywhere in the arguments makes it a write:
        // [[{"$match":{}},{"$out":"t"}]] gives Write.
        case M::Aggregate:
            for (const auto& a : args)
                if (contains_output_stage(a))
                    return C::Write;
            return C::Read;
        case M::Count:
        case M::ListCollections:
        case M::Stats:
        case M::ServerStatus:
            return C::Metadata;
        case M::InsertOne:
        case M::InsertMany:
        case M::UpdateOne:
        case M::UpdateMany:
        case M::ReplaceOne:
            return C::Write;
        case M::DeleteOne:
        case M::DeleteMany:
        case M::Drop:
        case M::DropDatabase:
            return C::Destructive;
        case M::CreateCollection:
            return C::AdminSafe;
        // The command inside is not looked at, so the call gets the same class as the fallback for
        // values outside the enum.
        case M::RunCommand:
            return C::AdminDestructive;
        }
        return C::AdminDestructive;
    }

    // Keeps "not reported" apart from zero: a missing count becomes null, a count of 0 stays 0.
    nlohmann::json count_json(const std::optional<std::uint64_t>& n)
    {
        return n ? nlohmann::json(*n) : nlohmann::json(nullptr);
    }

    // __dispatch(target kind, target name, method, argument JSON text) -> result JSON text.
    JSValue js_dispatch(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv)
    {
        auto* b = static_cast<Binding*>(JS_GetContextOpaque(ctx));
        if (argc < 4)
            return JS_ThrowTypeError(ctx, "__dispatch expects 4 arguments, got %d", argc);
        std::string part[4];
        for (int i = 0; i < 4; ++i) {
            // Nothing is converted here, so reading the arguments cannot run a toString() of the
            // script.
            if (!JS_IsString(argv[i]))
                return JS_ThrowTypeError(ctx, "__dispatch argument %d is not a string", i + 1);
            part[i] = to_text(ctx, argv[i]);
        }
        const std::string& kind = part[0];
        const std::string& name = part[1];
        const std::string& method = part[2];
        auto& state = *b->state;
        // Checked again here because the interrupt handler may not have run since the flag was
        // set, and no new operation should reach the host after that.
        if (b->cancel && b->cancel->load()) {
            std::string text = "script execution was cancelled";
            record_failure(state, kind, name, method, std::nullopt, text);
            return throw_error(ctx, text);
        }
        const auto script_method = query::script_method_from_js_name(method);
        if (!script_method) {
            std::string text = fmt::format("unsupported script method: {}()", method);
            record_failure(state, kind, name, method, std::nullopt, text);
            return throw_error(ctx, text);
        }
        auto args = tarvo_db_core::data::read_json(part[3], argument_depth_limit);
        // A failed parse is left as it is; valid JSON of another kind, such as {}, is turned into
        // the same sort of failure, so one check below covers both.
        if (args && !args->is_array())
            args = tarvo_base::fail(std::string("the arguments are not a JSON array"));
        if (!args)
            return throw_error(ctx, "invalid script arguments: " + args.error());
        // Must come before the arguments are moved into the operation below, as it searches them
        // for output stages.
        const auto classification = classify(*script_method, *args);
        // The last gate before the host: a call above the ceiling is recorded with its class and
        // thrown back without being sent.
        if (!tarvo_db_core::query::within_ceiling(classification, b->ceiling)) {
            std::string text
                = fmt::format(".{}() is classified {}, which exceeds the confirmed {} ceiling "
                              "for this run",
                    method, query::execution_classification_name(classification),
                    query::execution_classification_name(b->ceiling));
            record_failure(state, kind, name, method, classification, text);
            return throw_error(ctx, text);
        }
        core::ScriptOperation operation;
        operation.args.reserve(args->size());
        for (auto& a : *args)
            operation.args.push_back(std::move(a));
        if (kind != "database")
            operation.target = name;
        operation.method = *script_method;
        auto done = b->host->dispatch(operation);
        if (!done) {
            std::string text = done.error().text();
            record_failure(state, kind, name, method, classification, text);
            return throw_error(ctx, text);
        }
        ScriptCounts counts { done->matched, done->modified, done->inserted, done->deleted,
            done->upserted };
        nlohmann::json result = nlohmann::json::object();
        // Copies the documents, because the originals are moved into the results a few lines
        // further down.
        result["documents"] = nlohmann::json(done->documents);
        result["counts"] = { { "matched", count_json(counts.matched) },
            { "modified", count_json(counts.modified) },
            { "inserted", count_json(counts.inserted) }, { "deleted", count_json(counts.deleted) },
            { "upserted", count_json(counts.upserted) } };
        {
            // The operation has already taken effect, so it is recorded before its answer is
            // encoded. If the encoding fails, the ledger still shows the call.
            ExclusiveUse s(state);
            const std::size_t index = s->next_statement_index++;
            s->results.push_back({ counts, std::move(done->documents), index });
            ScriptLedgerEntry entry;
            entry.counts = counts;
            entry.method = method;
            entry.target = operation.target;
            entry.statement_index = index;
            entry.classification = classification;
            s->ledger.push_back(std::move(entry));
        }
        std::string text;
        // dump() throws on text that is not valid UTF-8. The exception is caught here because it
        // must not pass through the C code of QuickJS that called this function.
        try {
            text = result.dump();
        } catch (const nlohmann::json::exception& e) {
            return throw_error(ctx, fmt::format("failed to encode script result: {}", e.what()));
        }
        return JS_NewStringLen(ctx, text.data(), text.size());
    }

    JSValue js_print(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv)
    {
        auto* b = static_cast<Binding*>(JS_GetContextOpaque(ctx));
        if (argc < 1)
            return JS_ThrowTypeError(ctx, "__print expects 1 argument, got %d", argc);
        std::size_t len = 0;
        // Converted before the state is claimed: the value's toString() may be script code that
        // calls __print or __dispatch itself, and that would overlap with a use held here.
        const char* s = JS_ToCStringLen(ctx, &len, argv[0]);
        if (!s)
            return JS_EXCEPTION;
        {
            ExclusiveUse state(*b->state);
            // The break goes between pieces and not after them: "a" then "b" gives "a\nb".
            if (!state->output.empty())
                state->output += '\n';
            state->output.append(s, len);
        }
        JS_FreeCString(ctx, s);
        return JS_UNDEFINED;
    }

    // Differs from JavaScript's typeof in two cases: null is "null", and a function is "object".
    const char* type_of(JSContext* ctx, JSValueConst v)
    {
        if (JS_IsUndefined(v))
            return "undefined";
        if (JS_IsNull(v))
            return "null";
        if (JS_IsBool(v))
            return "boolean";
        if (JS_IsNumber(v))
            return "number";
        if (JS_IsString(v))
            return "string";
        if (JS_IsSymbol(v))
            return "symbol";
        if (JS_IsBigInt(ctx, v))
            return "bigint";
        return "object";
    }

    // The failure text of the pending exception: an Error's message, else the thrown value's
    // type and content.
    std::string failure_text(JSContext* ctx)
    {
        // Takes the exception out of the context, so it is no longer pending and has to be freed
        // on each way out.
        JSValue exc = JS_GetException(ctx);
        if (JS_IsNull(exc) || JS_IsUninitialized(exc)) {
            JS_FreeValue(ctx, exc);
            return "the script engine failed without an exception";
        }
        std::optional<std::string> text;
        if (JS_IsObject(exc)) {
            JSValue message = JS_GetPropertyStr(ctx, exc, "message");
            // Reading the message can run a getter that throws. That second exception is dropped,
            // and the text is built from the thrown value itself instead.
            if (JS_IsException(message))
                JS_FreeValue(ctx, JS_GetException(ctx));
            else if (JS_IsString(message))
                text = to_text(ctx, message);
            JS_FreeValue(ctx, message);
        }
        // Reached for thrown values without a text message: `throw 42` gives "uncaught number:
        // 42". A symbol has no implicit conversion to a string, hence the fixed text for it.
        if (!text) {
            const std::string content = JS_IsSymbol(exc) ? "Symbol()" : to_text(ctx, exc);
            text = fmt::format("uncaught {}: {}", type_of(ctx, exc), content);
        }
        JS_FreeValue(ctx, exc);
        return *text;
    }

    std::optional<std::string> install_bindings(JSContext* ctx)
    {
        JSValue global = JS_GetGlobalObject(ctx);
        // Setting a property takes over the function value even when it fails, so only the global
        // object is freed here.
        const int a = JS_SetPropertyStr(
            ctx, global, "__dispatch", JS_NewCFunction(ctx, js_dispatch, "__dispatch", 4));
        const int b = JS_SetPropertyStr(
            ctx, global, "__print", JS_NewCFunction(ctx, js_print, "__print", 1));
        JS_FreeValue(ctx, global);
        if (a < 0 || b < 0)
            return failure_text(ctx);
        return std::nullopt;
    }

    std::optional<std::string> evaluate(JSContext* ctx, const std::string& source)
    {
        // QuickJS reads the source up to a terminating NUL, which std::string keeps.
        JSValue v = JS_Eval(ctx, source.c_str(), source.size(), "eval_script",
            JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
        // An exception result holds nothing to free; the details are fetched from the context. An
        // ordinary result is freed unread, since scripts report through the natives.
        if (JS_IsException(v))
            return failure_text(ctx);
        JS_FreeValue(ctx, v);
        return std::nullopt;
    }

} // namespace

std::string ScriptRunError::text() const
{
    return kind == Kind::UnsupportedConstruct
        ? fmt::format("script uses unsupported construct: {}", detail)
        : fmt::format("script interpreter error: {}", detail);
}

// Looks at the keys of objects at any depth, so a stage nested in
// {"$facet":{"a":[{"$merge":"t"}]}} is found. A string value "$out" does not count, but a key of
// that name does wherever it stands, which errs towards Write.
bool contains_output_stage(const nlohmann::json& value)
{
    if (value.is_object()) {
        for (const auto& [key, member] : value.items())
            if (key == "$out" || key == "$merge" || contains_output_stage(member))
                return true;
        return false;
    }
    if (value.is_array()) {
        for (const auto& element : value)
            if (contains_output_stage(element))
                return true;
    }
    return false;
}

const char* ledger_classification_name(ExecutionClassification c)
{
    switch (c) {
    case ExecutionClassification::Metadata:
        return "metadata";
    case ExecutionClassification::Read:
        return "read";
    case ExecutionClassification::Write:
        return "write";
    case ExecutionClassification::Destructive:
        return "destructive";
    case ExecutionClassification::Admin:
        return "admin";
    case ExecutionClassification::AdminSafe:
        return "admin_safe";
    case ExecutionClassification::AdminDestructive:
        return "admin_destructive";
    }
    // A value outside the enum gets the name of the strictest class.
    return "admin_destructive";
}

// Returns a failure only when the scan refuses the script or the engine cannot be set up. An error
// while the prelude or the script runs comes back as an outcome with its error field set.
tarvo_base::Result<ScriptRunOutcome, ScriptRunError> run(
    const ScriptRunConfig& config, core::ScriptOperationHost& host)
{
    const auto scanned = scan::static_scan(config.script);
    if (const auto* refused = std::get_if<scan::Unsupported>(&scanned))
        return tarvo_base::fail(
            ScriptRunError { ScriptRunError::Kind::UnsupportedConstruct, refused->word });
    // Declared before the context, so that on any return the context is freed first, as QuickJS
    // requires.
    std::unique_ptr<JSRuntime, RuntimeFree> rt(JS_NewRuntime());
    if (!rt)
        return tarvo_base::fail(ScriptRunError {
            ScriptRunError::Kind::Interpreter, "the JavaScript runtime could not be created" });
    JS_SetMemoryLimit(rt.get(), config.limits.memory_bytes);
    JS_SetMaxStackSize(rt.get(), config.limits.stack_bytes);
    // The clock starts here, so the time limit covers the prelude as well as the script.
    Interrupt interrupt { std::chrono::steady_clock::now() + config.limits.time_limit,
        config.cancel.get() };
    JS_SetInterruptHandler(rt.get(), interrupt_handler, &interrupt);
    std::unique_ptr<JSContext, ContextFree> ctx(JS_NewContext(rt.get()));
    if (!ctx)
        return tarvo_base::fail(ScriptRunError {
            ScriptRunError::Kind::Interpreter, "the JavaScript context could not be created" });
    EngineState state;
    Binding binding { &state, &host, config.cancel.get(), config.ceiling };
    JS_SetContextOpaque(ctx.get(), &binding);

    auto error = install_bindings(ctx.get());
    // Each step runs only if the one before left no error. The prelude shares the script's global
    // object, so what it defines there is visible to the script.
    if (!error)
        error = evaluate(ctx.get(), std::string(script_prelude()));
    if (!error)
        error = evaluate(ctx.get(), config.script);
    // Ends the engine before the state is moved out, so nothing can call a native on emptied
    // state. The context goes first, then its runtime.
    ctx.reset();
    rt.reset();

    ScriptRunOutcome outcome;
    outcome.ledger = std::move(state.ledger);
    outcome.results = std::move(state.results);
    outcome.output = std::move(state.output);
    if (error) {
        outcome.error = std::move(error);
        // Takes the number of the last ledger entry. If statements 0 and 1 ran and the host
        // refused the third, this is 2; with an empty ledger it is 0.
        outcome.failed_statement_index
            = outcome.ledger.empty() ? 0 : outcome.ledger.back().statement_index;
    }
    return outcome;
}

} // namespace tarvo_db_js::engine
