#!/usr/bin/env python3
"""A fake of the CloudWatch Logs JSON 1.1 API and of the CloudWatch (metrics and dashboards) JSON
1.0 API for the tests (no CloudWatch emulator runs here).

It is a fake, not an implementation: fixed log groups, streams and events placed relative to the time of
each request, Logs Insights queries answered from those events. Every request must carry a valid
Signature Version 4 made with one of the test keys; a wrong key or signature gets the service's
documented errors. Behaviour on request, chosen by the query text or the log group name:
  "running=N"      GetQueryResults answers Running N times before Complete
  "forever"        always Running
  "status=X"       ends with status X (Failed, Cancelled, Timeout)
  group "throttled" FilterLogEvents and StartQuery answer ThrottlingException
  group "cut"      FilterLogEvents sends half of its body and hangs up
  metric "Throttled" GetMetricData answers ThrottlingException
  dashboard "empty" GetDashboard answers without a body
  group "/deep"     (not listed) FilterLogEvents gives one event whose message nests 100,000 arrays
  dashboard "unreadable" GetDashboard answers a JSON array, not an object
Logs Insights QL and PPL queries read the log groups of logGroupNames (at most 50, each one that
exists); an OpenSearch SQL query names its own after FROM or JOIN, as `name` or
`logGroups(logGroupIdentifier: ['a', 'b'])`, and takes no logGroupNames.
Metrics: 120 metrics in the namespaces AWS/EC2, AWS/Lambda and Custom over ListMetrics pages of 50;
GetMetricData answers, per query, one point a minute over the window with the value of the
minute's index (the series' own metric name "Sparse" gives every other point only).
GET /_fake/state answers the stopped query ids and the requests seen (unsigned, for tests).
Usage: fake_cloudwatch.py PORT
"""
import hashlib, hmac, json, re, sys, threading, time, urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

KEYS = {"AKIDTORVANETEST": "torvane-test-secret", "test": "test"}
GROUPS = ["/app/web", "/app/api", "Zeta", "alpha", "throttled", "cut", "/bench/events"] + [
    "/bulk/%03d" % i for i in range(113)]
HOUR = 3_600_000


LOADED_MS = int(time.time() * 1000)
# 100,000 events for the benchmark, made once.
BENCH = [{"logStreamName": "bench-%d" % (i % 10), "timestamp": LOADED_MS - 100_000 + i,
          "ingestionTime": LOADED_MS - 100_000 + i + 3, "message": "benchmark event %d" % i,
          "eventId": "b%d" % i} for i in range(100_000)]


def events_of(group):
    if group == "/bench/events":
        return BENCH
    START_MS = int(time.time() * 1000)
    if group == "/app/web":
        out = []
        for i in range(6):
            stream = "s1" if i % 2 == 0 else "s2"
            ts = START_MS - (6 - i) * 10 * 60_000  # the last hour, oldest first
            out.append({"logStreamName": stream, "timestamp": ts, "ingestionTime": ts + 5,
                        "message": "web event %d" % i, "eventId": "e%d" % i})
        out.append({"logStreamName": "s1", "timestamp": START_MS - 30 * HOUR,
                    "ingestionTime": START_MS - 30 * HOUR + 5, "message": "old event",
                    "eventId": "old"})
        return out
    if group == "/deep":
        return [{"logStreamName": "d", "timestamp": START_MS - 60_000, "ingestionTime": START_MS,
                 "message": "[" * 100_000 + "]" * 100_000, "eventId": "deep"}]
    if group == "/app/api":
        return [{"logStreamName": "api", "timestamp": START_MS - 2 * 60_000,
                 "ingestionTime": START_MS - 2 * 60_000 + 1, "message": "api %d" % i,
                 "eventId": "a%d" % i} for i in range(3)]
    return []


lock = threading.Lock()
queries = {}
stopped = []
seen = []


class Fail(Exception):
    def __init__(self, status, code, message):
        self.status, self.code, self.message = status, code, message


def sha(data):
    return hashlib.sha256(data).hexdigest()


def hm(key, text):
    return hmac.new(key, text.encode(), hashlib.sha256).digest()


def verify(method, path, query, headers, body):
    auth = headers.get("authorization")
    if not auth:
        raise Fail(400, "MissingAuthenticationTokenException", "Missing Authentication Token")
    if not auth.startswith("AWS4-HMAC-SHA256 "):
        raise Fail(400, "IncompleteSignatureException", "Unsupported signature algorithm")
    parts = dict(p.strip().split("=", 1) for p in auth[len("AWS4-HMAC-SHA256 "):].split(","))
    try:
        key_id, date, region, service, terminal = parts["Credential"].split("/")
        signed = parts["SignedHeaders"].split(";")
        signature = parts["Signature"]
    except (KeyError, ValueError):
        raise Fail(400, "IncompleteSignatureException", "Authorization header is malformed")
    if key_id not in KEYS:
        raise Fail(400, "UnrecognizedClientException",
                   "The security token included in the request is invalid.")
    amz_date = headers.get("x-amz-date", "")
    if not amz_date.startswith(date) or terminal != "aws4_request" or "host" not in signed:
        raise Fail(400, "IncompleteSignatureException", "Credential scope does not match")
    pairs = sorted((urllib.parse.quote(k, safe="-_.~"), urllib.parse.quote(v, safe="-_.~"))
                   for k, v in urllib.parse.parse_qsl(query, keep_blank_values=True))
    canonical = "\n".join([
        method,
        urllib.parse.quote(urllib.parse.unquote(path) or "/", safe="/-_.~"),
        "&".join("%s=%s" % p for p in pairs),
        "".join("%s:%s\n" % (h, " ".join(headers.get(h, "").split())) for h in signed),
        ";".join(signed),
        headers.get("x-amz-content-sha256", sha(body)),
    ])
    scope = "/".join([date, region, service, terminal])
    to_sign = "\n".join(["AWS4-HMAC-SHA256", amz_date, scope, sha(canonical.encode())])
    k = hm(("AWS4" + KEYS[key_id]).encode(), date)
    k = hm(hm(hm(k, region), service), "aws4_request")
    if not hmac.compare_digest(hmac.new(k, to_sign.encode(), hashlib.sha256).hexdigest(), signature):
        raise Fail(403, "InvalidSignatureException",
                   "The request signature we calculated does not match the signature you provided.")
    return service


def page(items, req, limit_key="limit", default=50):
    start = int(req.get("nextToken") or 0)
    limit = int(req.get(limit_key) or default)
    chunk = items[start:start + limit]
    token = str(start + limit) if start + limit < len(items) else None
    return chunk, token


def describe_log_groups(req):
    groups, token = page([{"logGroupName": g, "arn": "arn:fake:" + g} for g in GROUPS], req)
    out = {"logGroups": groups}
    if token:
        out["nextToken"] = token
    return out


def filter_log_events(req):
    group = req.get("logGroupName", "")
    if group == "throttled":
        raise Fail(400, "ThrottlingException", "Rate exceeded")
    if group == "cut":
        raise Fail(0, "cut", "")
    if group not in GROUPS and group != "/deep":
        raise Fail(400, "ResourceNotFoundException", "The specified log group does not exist.")
    start, end = req.get("startTime"), req.get("endTime")
    names = req.get("logStreamNames")
    prefix = req.get("logStreamNamePrefix")
    pattern = req.get("filterPattern")
    evs = [e for e in events_of(group)
           if (start is None or e["timestamp"] >= start) and (end is None or e["timestamp"] <= end)
           and (not names or e["logStreamName"] in names)
           and (not prefix or e["logStreamName"].startswith(prefix))
           and (not pattern or pattern.strip('"') in e["message"])]
    chunk, token = page(evs, req, default=10000)
    out = {"events": chunk, "searchedLogStreams": []}
    if token:
        out["nextToken"] = token
    return out


def get_log_events(req):
    if req.get("nextToken"):  # one page only: the end answers the token it was sent
        return {"events": [], "nextBackwardToken": req["nextToken"], "nextForwardToken": "f/0"}
    start, end = req.get("startTime"), req.get("endTime")
    evs = [e for e in events_of(req.get("logGroupName", "")) if e["logStreamName"] == req.get("logStreamName")
           and (start is None or e["timestamp"] >= start) and (end is None or e["timestamp"] < end)]
    evs = [{k: v for k, v in e.items() if k in ("timestamp", "ingestionTime", "message")} for e in evs]
    return {"events": evs[-int(req.get("limit") or 10000):], "nextBackwardToken": "b/1",
            "nextForwardToken": "f/0"}


def describe_log_streams(req):
    streams = {}
    for e in events_of(req.get("logGroupName", "")):
        s = streams.setdefault(e["logStreamName"], {"logStreamName": e["logStreamName"], "lastEventTimestamp": 0})
        s["lastEventTimestamp"] = max(s["lastEventTimestamp"], e["timestamp"])
    items = sorted(streams.values(), key=lambda s: -s["lastEventTimestamp"])
    chunk, token = page(items, req)
    out = {"logStreams": chunk}
    if token:
        out["nextToken"] = token
    return out


SQL_SOURCE = re.compile(r"\b(?:FROM|JOIN)\s+`((?:[^`]|``)+)`", re.I)
SQL_GROUP_LIST = re.compile(r"^\s*logGroups\s*\(\s*logGroupIdentifier\s*:\s*\[(.*)\]\s*\)\s*$",
                            re.I | re.S)


def sql_log_groups(text):
    """The log groups an OpenSearch SQL query names after FROM and JOIN."""
    groups = []
    for m in SQL_SOURCE.finditer(text):
        name = m.group(1).replace("``", "`")
        listed = SQL_GROUP_LIST.match(name)
        if listed:
            groups += [g.replace("\\'", "'")
                       for g in re.findall(r"'((?:[^'\\]|\\.)*)'", listed.group(1))]
        else:
            groups.append(name)
    return groups


def start_query(req):
    language = req.get("queryLanguage", "CWLI")
    if language not in ("CWLI", "PPL", "SQL"):
        raise Fail(400, "InvalidParameterException", "Unknown queryLanguage")
    text = req.get("queryString", "")
    if language == "SQL":
        if "logGroupNames" in req:
            raise Fail(400, "InvalidParameterException",
                       "An OpenSearch SQL query names its log groups in the query string, not "
                       "in logGroupNames")
        groups = sql_log_groups(text)
        if not groups:
            raise Fail(400, "MalformedQueryException", "The query names no log group after FROM")
    else:
        groups = req.get("logGroupNames") or []
        if not groups:
            raise Fail(400, "InvalidParameterException", "logGroupNames is required")
        if len(groups) > 50:
            raise Fail(400, "InvalidParameterException",
                       "1 validation error detected: Value at 'logGroupNames' failed to satisfy "
                       "constraint: Member must have length less than or equal to 50")
    for g in groups:
        if g not in GROUPS:
            raise Fail(400, "ResourceNotFoundException", "Log group '%s' does not exist" % g)
    if "throttled" in groups:
        raise Fail(400, "ThrottlingException", "Rate exceeded")
    if "syntax error" in text:
        raise Fail(400, "MalformedQueryException", "unexpected symbol")
    with lock:
        qid = "q-%d" % (len(queries) + 1)
        queries[qid] = {"request": req, "polls": 0, "groups": groups}
    return {"queryId": qid}


def fmt_ts(ms):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(ms // 1000)) + ".%03d" % (ms % 1000)


def get_query_results(req):
    with lock:
        q = queries.get(req.get("queryId"))
        if q is None:
            raise Fail(400, "ResourceNotFoundException", "Query does not exist.")
        q["polls"] += 1
        polls = q["polls"]
    r = q["request"]
    text = r.get("queryString", "")
    running = 0
    for word in text.split():
        if word.startswith("running="):
            running = int(word.split("=", 1)[1])
    if "pollfails" in text:
        raise Fail(400, "InvalidParameterException", "The query could not be read.")
    if "forever" in text or polls <= running:
        return {"status": "Running", "results": []}
    for word in text.split():
        if word.startswith("status="):
            return {"status": word.split("=", 1)[1], "results": []}
    start, end = r.get("startTime", 0) * 1000, r.get("endTime", 0) * 1000 + 999
    rows = []
    if "bench10k" in text:
        rows = [[{"field": "@timestamp", "value": fmt_ts(e["timestamp"])},
                 {"field": "@message", "value": e["message"]},
                 {"field": "@logStream", "value": e["logStreamName"]}] for e in BENCH[:10_000]]
        return {"status": "Complete", "results": rows,
                "statistics": {"recordsMatched": 10000.0, "recordsScanned": 10000.0}}
    for g in q["groups"]:
        for e in events_of(g):
            if start <= e["timestamp"] <= end:
                rows.append([{"field": "@timestamp", "value": fmt_ts(e["timestamp"])},
                             {"field": "@message", "value": e["message"]},
                             {"field": "@logStream", "value": e["logStreamName"]},
                             {"field": "@ptr", "value": "ptr-" + e["eventId"]},
                             {"field": "bytes", "value": str(len(e["message"]))}])
    if "count" in text:
        rows = [[{"field": "count()", "value": str(len(rows))}]]
    matched = len(rows)
    rows = rows[:int(r.get("limit") or 1000)]
    return {"status": "Complete", "results": rows,
            "statistics": {"recordsMatched": float(matched), "recordsScanned": float(matched)}}


def stop_query(req):
    with lock:
        stopped.append(req.get("queryId"))
    return {"success": True}


METRICS = [{"Namespace": ns, "MetricName": "M%03d" % i,
            "Dimensions": [{"Name": "InstanceId", "Value": "i-%d" % i}]}
           for i, ns in enumerate(["AWS/EC2", "AWS/Lambda", "Custom"] * 40)]
METRICS.append({"MetricName": "NoNamespace"})
DASHBOARDS = [{"DashboardName": "ops-%02d" % i, "LastModified": 1700000000 + i, "Size": 10}
              for i in range(7)] + [{"Size": 1}, {"DashboardName": "undated"}]
DASHBOARD_BODY = json.dumps({"widgets": [
    {"type": "metric", "x": 0, "y": 0, "width": 12, "height": 6, "properties": {
        "title": "CPU", "region": "us-east-1", "period": 60, "stacked": True,
        "metrics": [["AWS/EC2", "CPUUtilization", "InstanceId", "i-1"], ["...", "i-2"]]}},
    {"type": "alarm", "properties": {}},
    {"type": "text", "x": 12, "properties": {"markdown": "# Ops"}}]})


def get_metric_data(req):
    start, end = req["StartTime"], req["EndTime"]
    out = []
    for q in req["MetricDataQueries"]:
        metric = q["MetricStat"]["Metric"]
        if metric["MetricName"] == "Throttled":
            raise Fail(400, "ThrottlingException", "Rate exceeded")
        times = list(range(int(start) // 60 * 60 + 60, int(end) + 1, 60))
        if metric["MetricName"] == "Sparse":
            times = times[::2]
        out.append({"Id": q["Id"], "Label": metric["MetricName"], "StatusCode": "Complete",
                    "Timestamps": [t + 0.5 for t in times],
                    "Values": [float((t - int(start)) // 60) for t in times]})
    return {"MetricDataResults": out, "Messages": []}


def list_metrics(req):
    items = [m for m in METRICS if "Namespace" not in req or m.get("Namespace") == req["Namespace"]]
    start = int(req.get("NextToken") or 0)
    out = {"Metrics": items[start:start + 50]}
    if start + 50 < len(items):
        out["NextToken"] = str(start + 50)
    return out


def list_dashboards(req):
    start = int(req.get("NextToken") or 0)
    out = {"DashboardEntries": DASHBOARDS[start:start + 5]}
    if start + 5 < len(DASHBOARDS):
        out["NextToken"] = str(start + 5)
    return out


def get_dashboard(req):
    name = req["DashboardName"]
    if name == "empty":
        return {"DashboardName": name}
    if name == "unreadable":
        return ["not", "an", "object"]
    if not name.startswith("ops-"):
        raise Fail(404, "ResourceNotFound", "Dashboard does not exist")
    return {"DashboardName": name, "DashboardArn": "arn:fake:" + name, "DashboardBody": DASHBOARD_BODY}


GRANITE = {"GetMetricData": get_metric_data, "ListMetrics": list_metrics,
           "ListDashboards": list_dashboards, "GetDashboard": get_dashboard}

LOGS = {"DescribeLogGroups": describe_log_groups, "FilterLogEvents": filter_log_events,
        "GetLogEvents": get_log_events, "DescribeLogStreams": describe_log_streams,
        "StartQuery": start_query, "GetQueryResults": get_query_results, "StopQuery": stop_query}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, cut=False):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/x-amz-json-1.1")
        self.send_header("x-amzn-RequestId", "fake-request")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if cut:
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(data)

    def do_GET(self):
        if self.path.startswith("/_fake/state"):
            with lock:
                return self.send(200, {"stopped": stopped, "seen": seen})
        self.send(404, {"__type": "UnknownOperationException", "message": "not found"})

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        headers = {k.lower(): v for k, v in self.headers.items()}
        path, _, query = self.path.partition("?")
        target = headers.get("x-amz-target", "")
        try:
            service = verify("POST", path, query, headers, body)
            if target.startswith("Logs_20140328.") and service == "logs":
                op = LOGS.get(target.split(".", 1)[1])
            elif target.startswith("GraniteServiceVersion20100801.") and service == "monitoring":
                op = GRANITE.get(target.split(".", 1)[1])
            else:
                raise Fail(400, "UnknownOperationException", "Unknown operation " + target)
            if op is None:
                raise Fail(400, "UnknownOperationException", "Unknown operation " + target)
            req = json.loads(body or b"{}")
            answer = op(req)
            with lock:
                seen.append({"op": target.split(".", 1)[1], "request": req, "answer": answer})
            self.send(200, answer)
        except Fail as f:
            if f.code == "cut":
                return self.send(200, {"events": [{"message": "x" * 2000}] * 50}, cut=True)
            self.send(f.status, {"__type": f.code, "message": f.message})
        except (ValueError, KeyError) as e:
            self.send(400, {"__type": "SerializationException", "message": str(e)})


if __name__ == "__main__":
    server = ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler)
    server.daemon_threads = True
    server.serve_forever()
