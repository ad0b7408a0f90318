#!/usr/bin/python3
# Signs requests with Debian's python3-botocore, for the differential test of our signer.
# Reads a JSON list of requests on stdin and writes a JSON list of answers: the
# Authorization header, or the presigned URL when "expires" is given.
import datetime
import json
import sys

sys.path.insert(0, "/usr/lib/python3/dist-packages")
import botocore.auth  # noqa: E402
from botocore.awsrequest import AWSRequest  # noqa: E402
from botocore.credentials import Credentials  # noqa: E402


class FixedClock(datetime.datetime):
    moment = None

    @classmethod
    def utcnow(cls):
        return cls.moment


class UnsignedPayload:
    s3 = {"payload_signing_enabled": False}


def sign(case):
    FixedClock.moment = datetime.datetime.strptime(case["timestamp"], "%Y%m%dT%H%M%SZ")
    botocore.auth.datetime.datetime = FixedClock
    creds = Credentials(case["access_key"], case["secret"], case.get("token"))
    headers = [(n, v) for n, v in case["headers"]]
    request = AWSRequest(method=case["method"], url=case["url"], headers=dict(headers))
    if "expires" in case:
        cls = botocore.auth.S3SigV4QueryAuth if case["s3"] else botocore.auth.SigV4QueryAuth
        cls(creds, case["service"], case["region"], expires=case["expires"]).add_auth(request)
        return {"url": request.url}
    # botocore hashes the body itself; the header our signer was given is dropped here.
    for name in [n for n in request.headers.keys() if n.lower() == "x-amz-content-sha256"]:
        del request.headers[name]
    request.data = case.get("body", "").encode()
    if case["payload_hash"] == "UNSIGNED-PAYLOAD":
        request.context["client_config"] = UnsignedPayload()
    cls = botocore.auth.S3SigV4Auth if case["s3"] else botocore.auth.SigV4Auth
    cls(creds, case["service"], case["region"]).add_auth(request)
    return {"authorization": request.headers["Authorization"]}


print(json.dumps([sign(c) for c in json.load(sys.stdin)]))
