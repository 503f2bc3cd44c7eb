#!/usr/bin/env python3
"""A mail sink for the tests: an SMTP server on one loopback address that
keeps every message it receives as NNN.eml and NNN.json (envelope, subject,
the text body and the attachments, decoded) in a folder.

    smtp-sink.py --address 127.1.2.3 --port 2525 --folder /tmp/mails

Prints "ready <port>" once it listens. Stop it with SIGTERM."""

import argparse
import base64
import email
import email.header
import email.policy
import json
import os
import signal
import sys
import threading

from aiosmtpd.controller import Controller


class Keeper:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            number = self.count
        raw = envelope.original_content or envelope.content
        message = email.message_from_bytes(raw, policy=email.policy.compat32)
        body = b""
        attachments = []
        for part in message.walk():
            if part.is_multipart():
                continue
            data = part.get_payload(decode=True) or b""
            if part.get_filename():
                attachments.append({"filename": part.get_filename(),
                                    "content": base64.b64encode(data).decode()})
            elif not body:
                body = data
        summary = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "subject": str(email.header.make_header(email.header.decode_header(message.get("Subject", "")))),
            "subject_headers": len(message.get_all("Subject", [])),
            "body": base64.b64encode(body).decode(),
            "attachments": attachments,
        }
        base = os.path.join(self.folder, "%03d" % number)
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        # The summary appears last and whole: readers poll for it.
        with open(base + ".tmp", "w") as f:
            json.dump(summary, f)
        os.rename(base + ".tmp", base + ".json")
        return "250 OK"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--folder", required=True)
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    controller = Controller(Keeper(args.folder), hostname=args.address, port=args.port)
    controller.start()
    print("ready", args.port, flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
