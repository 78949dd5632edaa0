#!/usr/bin/python3
"""A WebSocket client (standard library only, through wsio) for whole-program
tests: subscribes to variables on the dashboard's WebSocket and prints each
pushed sample's JSON on a line of its own.

    ws_probe.py --port P [--host H] [--count N] [--timeout S] VAR...

Exits 0 once N samples came, 1 if they did not within the timeout.
"""
import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wsio  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--count", type=int, default=10)
    parser.add_argument("--timeout", type=float, default=10)
    parser.add_argument("vars", nargs="*")
    args = parser.parse_args()

    deadline = time.monotonic() + args.timeout
    try:
        client = wsio.Client(args.host, args.port, "/", timeout=args.timeout)
        client.send({"subscribe": {"vars": args.vars, "hz": 0}})
        got = 0
        while got < args.count:
            client.sock.settimeout(max(0.1, deadline - time.monotonic()))
            text = client.receive_text()
            if json.loads(text).get("type") == "sample":
                print(text, flush=True)
                got += 1
    except (OSError, ConnectionError, ValueError) as error:
        print(f"ws_probe: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
