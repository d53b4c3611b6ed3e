#!/usr/bin/python3
"""Loopback stand-in for the cloud simulation service, against which the cloud client's
tests run the real client end to end without any network.

It listens on 127.0.0.1 only. Everything it needs is made at start in the folder given
with --folder: a test CA and a server certificate for the DNS name "localhost" only, a
second CA (not trusted by the client) with its own "localhost" certificate, a 1024-bit RSA
key pair and random name key texts. Nothing secret is committed. On start it prints one
JSON line (ports, CA file, public key, name texts, records file) and then serves until its
standard input closes or its life (--life seconds) ends.

Each request is appended as one JSON line to the records file. Targets below "/test/"
select a behaviour; the encodings of the service are implemented here independently of the
client, with OpenSSL through the cryptography package.

Below "/HelvarRest/api/" it answers the cloud service's REST table as the client uses it:
the login compares the decoded form values with the users given in --options and answers a
random bearer token, which every other target needs (else 403). It decodes RSA-hex user
names and "simName" with its own keys and records what it decoded under "decoded". The
simulation list, the create and size replies, the contingents and the download mode come
from --options (a JSON object, see DEFAULT_OPTIONS); a list entry's "simNamePlain" is
replaced by "simName", the name encoded with the service's keys.

The log websocket "/HelvarRest/Websocket" answers on every REST port. What it does is set by
a POST of a JSON script to "/test/websocket/script": "frames" (each {"text": ...} or
{"binary_b64": ...}) sent after the client's first message, then "end": "answer-close"
(wait for the client's close and answer it), "ignore-close" (record the close, never
answer), "drop" (abort the connection), "server-close" (close first), "silent" (neither read
nor write), "refuse" (403 instead of the upgrade) or "hang-upgrade" (never answer the
upgrade). It records the handshake fields in order, the first message's bytes and the
client's close code and reason.

A second HTTPS port ("web_https_port") stands for the maker's web site: it serves the
"changelog" option at "/assets/markdown/changelog.md" without a login. A POST of a JSON
object to "/test/options" changes options while the service runs (states, usage, failures).

The CONNECT proxy listens on its own port ("proxy_port"): mode 200 (default) tunnels to a
port of this computer and records the request line and fields; mode 407, set by
"/test/proxy/mode/407", refuses with "407 Proxy Authentication Required". A listener on
"silent_port" accepts connections and never sends a byte.
"""

import argparse
import asyncio
import base64
import datetime
import hashlib
import json
import os
import re
import secrets
import socket
import ssl
import string
import sys
import threading
import time
import urllib.parse

from aiohttp import web
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.x509.oid import NameOID

NAME_MARKER = b"AESEncoderVersion240"
REST = "/HelvarRest/api/"
DEFAULT_OPTIONS = {
    # user name as typed -> password
    "users": {},
    # "normal", or "no_token": a login reply without "token"
    "login_reply": "normal",
    # a fixed bearer token for every login instead of a random one
    "login_token": None,
    "contingents": {"cpuMax": 16, "cpuCurrent": 2, "groupId": 3, "ramMax": 32000000,
                    "cpuHoursMax": -1, "ramCurrent": 4000000, "cpuHoursCurrent": 7200,
                    "expireDate": 1767225600000, "startTimeContingent": 1735689600000},
    # the value of "queryList": a list or an object
    "list": [],
    "create_reply": "1734567890123",
    "size_reply": "2500000",
    # mode "whole", "cut_first" (the first request of each id is cut after half of the
    # bytes), "cut_always" or "status500"; the file is pattern_bytes(size), or with mode
    # "file" the bytes of the file at "path"
    "download": {"mode": "whole", "size": 300000},
    # the program update at the server root: the files at "archive" and "signature" (absent
    # or missing: 404); mode "whole", "cut_first" (the first archive request is cut after half),
    # "cut_always", "stalled" (half the archive, then silence) or "no_signature"
    "update": {"mode": "whole", "archive": None, "signature": None},
    # the reply of "Commands/versions": a JSON value, or a text sent as it stands
    "versions": {"coreVersions": ["2.5.2"], "programVersion": "2.5.2"},
    "list_size_reply": "0",
    # served by the web site (its own HTTPS port) at /assets/markdown/changelog.md
    "changelog": "#S1\n#S2\n#S3\n",
    # REST target prefix -> how many of the next requests to it answer 500 "worker down"
    "fail": {},
    # ordinals (1, 2, ...) of the delete requests that are refused with 500 "delete refused"
    "delete_refuse": [],
    # whether a delete removes the entry of that id from "list"
    "delete_removes": False,
    # milliseconds waited after each 64 KiB of a create request's body, so its upload is slow
    "upload_delay_ms": 0,
    # milliseconds every "Commands/list" request takes
    "list_delay_ms": 0,
}
PRINTABLE = string.ascii_letters + string.digits + string.punctuation


# ---------------------------------------------------------------------------------------------
# Key material, made fresh at every start.

def make_ca(folder, stem, common_name):
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])
    now = datetime.datetime.utcnow()
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(minutes=5))
            .not_valid_after(now + datetime.timedelta(days=1))
            .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
            .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                         content_commitment=False, key_encipherment=False,
                                         data_encipherment=False, key_agreement=False,
                                         encipher_only=False, decipher_only=False), critical=True)
            .sign(key, hashes.SHA256()))
    path = os.path.join(folder, stem + "-ca.pem")
    with open(path, "wb") as out:
        out.write(cert.public_bytes(serialization.Encoding.PEM))
    return key, cert, path


def make_server_certificate(folder, stem, ca_key, ca_cert):
    """A certificate for the DNS name "localhost" only, so an address in the URL fails."""
    key = ec.generate_private_key(ec.SECP256R1())
    now = datetime.datetime.utcnow()
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "localhost")]))
            .issuer_name(ca_cert.subject).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(minutes=5))
            .not_valid_after(now + datetime.timedelta(days=1))
            .add_extension(x509.SubjectAlternativeName([x509.DNSName("localhost")]), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .sign(ca_key, hashes.SHA256()))
    cert_path = os.path.join(folder, stem + "-server.pem")
    key_path = os.path.join(folder, stem + "-server.key")
    with open(cert_path, "wb") as out:
        out.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(key_path, "wb") as out:
        out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                    serialization.NoEncryption()))
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert_path, key_path)
    return context


class NameKeys:
    """The deployment's key texts and the service side of both name encodings."""

    def __init__(self):
        self.rsa_key = rsa.generate_private_key(public_exponent=65537, key_size=1024)
        self.name_key = "".join(secrets.choice(PRINTABLE) for _ in range(16))
        self.iv_source = "".join(secrets.choice(PRINTABLE) for _ in range(13))

    def public_key_text(self):
        der = self.rsa_key.public_key().public_bytes(serialization.Encoding.DER,
                                                     serialization.PublicFormat.SubjectPublicKeyInfo)
        return base64.b64encode(der).decode("ascii")

    def _cipher(self):
        key = self.name_key.encode("ascii")
        iv = hashlib.md5(self.iv_source.encode("ascii") + key).digest()
        return Cipher(algorithms.AES(key), modes.CFB(iv))

    def encode_name(self, name_bytes, with_marker=True):
        encryptor = self._cipher().encryptor()
        data = encryptor.update(name_bytes) + encryptor.finalize()
        return (data + (NAME_MARKER if with_marker else b"")).hex()

    def decode_name(self, text):
        data = bytes.fromhex(text)
        if data.endswith(NAME_MARKER):
            data = data[:-len(NAME_MARKER)]
        decryptor = self._cipher().decryptor()
        return decryptor.update(data) + decryptor.finalize()

    def rsa_decrypt_hex(self, text):
        numbers = self.rsa_key.private_numbers()
        m = pow(int(text, 16), numbers.d, numbers.public_numbers.n)
        return m.to_bytes((m.bit_length() + 7) // 8, "big")


# ---------------------------------------------------------------------------------------------
# Records.

def parse_multipart(content_type, body):
    """The parts of a multipart/form-data body, parsed here rather than by the web library so
    the part order and bytes are seen as sent."""
    match = re.search(r'boundary="?([^";]+)"?', content_type)
    if not match:
        return None
    delimiter = b"--" + match.group(1).encode("latin-1")
    parts = []
    for segment in body.split(delimiter)[1:]:
        if segment.startswith(b"--"):
            break
        if segment.startswith(b"\r\n"):
            segment = segment[2:]
        head, _, data = segment.partition(b"\r\n\r\n")
        if data.endswith(b"\r\n"):
            data = data[:-2]
        headers = {}
        for line in head.decode("latin-1").split("\r\n"):
            key, _, value = line.partition(":")
            headers[key.strip().lower()] = value.strip()
        disposition = headers.get("content-disposition", "")
        name = re.search(r'\bname="([^"]*)"', disposition)
        filename = re.search(r'\bfilename="([^"]*)"', disposition)
        parts.append({
            "name": name.group(1) if name else None,
            "filename": filename.group(1) if filename else None,
            "content_type": headers.get("content-type"),
            "data_b64": base64.b64encode(data).decode("ascii"),
        })
    return parts


class Recorder:
    def __init__(self, path):
        self.path = path
        open(path, "wb").close()

    def write(self, request, body, arrival, site, decoded=None):
        record = {
            "site": site,
            "method": request.method,
            "target": request.raw_path,
            "headers": {key: value for key, value in request.headers.items()},
            "body_b64": base64.b64encode(body).decode("ascii"),
            "arrival": arrival,
            "finish": time.time(),
        }
        content_type = request.headers.get("Content-Type", "")
        if content_type.startswith("multipart/form-data"):
            record["parts"] = parse_multipart(content_type, body)
        if decoded is not None:
            record["decoded"] = decoded
        self.append(record)

    def append(self, record):
        with open(self.path, "a", encoding="utf-8") as out:
            out.write(json.dumps(record) + "\n")


# ---------------------------------------------------------------------------------------------
# Behaviours selected by the target.

def pattern_bytes(count):
    """The deterministic body of the large and cut targets: byte i is (31 i + 7) mod 256."""
    period = bytes((31 * i + 7) % 256 for i in range(256))
    return (period * (count // 256 + 1))[:count]


class Service:
    def __init__(self, folder, life, options):
        self.folder = folder
        self.life = life
        self.options = dict(DEFAULT_OPTIONS)
        self.options.update(options)
        self.tokens = {}
        self.keys = NameKeys()
        self.recorder = Recorder(os.path.join(folder, "records.jsonl"))
        self.cut_keys_seen = set()
        self.deletes = 0
        self.runners = {}
        self.refused_sockets = []
        self.websocket_script = {"frames": [], "end": "answer-close"}
        self.proxy_mode = 200
        self.silent_writers = []
        self.stream_servers = []

    def build_app(self, site):
        app = web.Application(client_max_size=64 * 1024 * 1024)

        async def handle(request):
            if request.path == "/HelvarRest/Websocket":
                return await self.log_websocket(request, site)
            arrival = time.time()
            if site == "web":
                return await self.web_page(request, arrival)
            if (request.path.startswith(REST + "Commands/create/")
                    and self.options.get("upload_delay_ms", 0) > 0):
                body = b""
                while True:
                    chunk = await request.content.read(65536)
                    if not chunk:
                        break
                    body += chunk
                    await asyncio.sleep(self.options["upload_delay_ms"] / 1000.0)
            else:
                body = await request.read()
            return await self.respond(request, body, arrival, site)

        app.router.add_route("*", "/{tail:.*}", handle)
        return app

    async def respond(self, request, body, arrival, site):
        path = request.path
        query = urllib.parse.parse_qs(request.query_string, keep_blank_values=True)
        reply_body = query.get("body", [""])[0].encode("utf-8")
        parts = path.split("/")

        def done(status=200, data=b""):
            self.recorder.write(request, body, arrival, site)
            response = web.Response(status=status, body=data)
            if "close" in query:
                response.force_close()  # "Connection: close": the next request opens a new one
            return response

        if path.startswith(REST):
            return await self.rest(request, body, arrival, site, path[len(REST):], query)
        if path.startswith("/test/status/"):
            return done(int(parts[3]), reply_body)
        if path.startswith("/test/slow/"):
            await asyncio.sleep(int(parts[3]) / 1000.0)
            return done(200, reply_body)
        if path == "/test/echo":
            return done(200, body)
        if path == "/test/stall":
            self.recorder.write(request, body, arrival, site)
            await asyncio.sleep(min(60, self.life))
            return web.Response(status=200)
        if path == "/test/close":
            self.recorder.write(request, body, arrival, site)
            request.transport.close()
            raise asyncio.CancelledError()
        if path.startswith("/test/large/"):
            return await self.stream(request, body, arrival, site, pattern_bytes(int(parts[3])), cut=False)
        if path.startswith("/test/cut/"):
            # The first request of each key is cut after half of its body, later ones complete.
            key = parts[4] if len(parts) > 4 else ""
            cut = key not in self.cut_keys_seen
            self.cut_keys_seen.add(key)
            return await self.stream(request, body, arrival, site, pattern_bytes(int(parts[3])), cut=cut)
        if path == "/test/refuse-port":
            await self.refuse_port(query.get("site", [""])[0])
            return done(200)
        if path == "/test/options":
            self.options.update(json.loads(body.decode("utf-8")))
            return done(200)
        if path == "/test/websocket/script":
            self.websocket_script = json.loads(body.decode("utf-8"))
            return done(200)
        if path.startswith("/test/proxy/mode/"):
            self.proxy_mode = int(parts[4])
            return done(200)
        if path == "/test/crypto/encode-name":
            return done(200, self.keys.encode_name(body).encode("ascii"))
        if path == "/test/crypto/encode-name-old":
            return done(200, self.keys.encode_name(body, with_marker=False).encode("ascii"))
        if path == "/test/crypto/decode-name":
            try:
                return done(200, self.keys.decode_name(body.decode("ascii")))
            except ValueError as error:
                return done(400, str(error).encode("utf-8"))
        if path == "/test/crypto/rsa-decrypt":
            return done(200, self.keys.rsa_decrypt_hex(body.decode("ascii")))
        if path in ("/Helvar3_update_linux.zip", "/Helvar3_update_linux.zip.sig"):
            return await self.update_file(request, body, arrival, site, path.endswith(".sig"))
        return done(404, b"not found")

    async def update_file(self, request, body, arrival, site, signature):
        update = self.options["update"]
        mode = update.get("mode", "whole")
        served = update.get("signature" if signature else "archive")
        if served is None or not os.path.exists(served) or (signature and mode == "no_signature"):
            self.recorder.write(request, body, arrival, site)
            return web.Response(status=404, body=b"not found")
        with open(served, "rb") as source:
            data = source.read()
        if signature:
            return await self.stream(request, body, arrival, site, data, cut=False)
        if mode == "stalled":
            self.recorder.write(request, body, arrival, site)
            response = web.StreamResponse(status=200)
            response.content_length = len(data)
            await response.prepare(request)
            await response.write(data[:len(data) // 2])
            await asyncio.sleep(min(60, self.life))
            return response
        cut = mode == "cut_always" or (mode == "cut_first" and "update" not in self.cut_keys_seen)
        self.cut_keys_seen.add("update")
        return await self.stream(request, body, arrival, site, data, cut=cut)

    # -----------------------------------------------------------------------------------------
    # The REST table.

    def user_of_encoded(self, encoded):
        """The user name as typed from its form on the wire: "admin" as is, else RSA-hex."""
        if encoded == "admin":
            return "admin"
        try:
            return self.keys.rsa_decrypt_hex(encoded).decode("utf-8")
        except (ValueError, UnicodeDecodeError):
            return None

    def with_encoded_names(self, value):
        """A copy of the list option whose entries carry "simName" for "simNamePlain"."""
        def entry(item):
            if isinstance(item, dict) and "simNamePlain" in item:
                item = dict(item)
                item["simName"] = self.keys.encode_name(item.pop("simNamePlain").encode("utf-8"))
            return item
        if isinstance(value, list):
            return [entry(item) for item in value]
        if isinstance(value, dict):
            return {key: entry(item) for key, item in value.items()}
        return value

    async def web_page(self, request, arrival):
        """The maker's web site: the changelog, nothing else, no login."""
        self.recorder.write(request, b"", arrival, "web")
        if request.path == "/assets/markdown/changelog.md" and request.method == "GET":
            return web.Response(status=200, body=self.options["changelog"].encode("utf-8"))
        return web.Response(status=404, body=b"not found")

    async def rest(self, request, body, arrival, site, target, query):
        decoded = {}

        def done(status=200, data=b""):
            self.recorder.write(request, body, arrival, site, decoded)
            return web.Response(status=status, body=data)

        for prefix, count in list(self.options.get("fail", {}).items()):
            if target.startswith(prefix) and count > 0:
                self.options["fail"][prefix] = count - 1
                return done(500, b"worker down")

        def form():
            # Bytes of each value, so a password that is not UTF-8 compares byte for byte.
            pairs = urllib.parse.parse_qsl(body.decode("ascii", "replace"), keep_blank_values=True,
                                           encoding="latin-1")
            return {key: value.encode("latin-1") for key, value in pairs}

        if target == "Commands/authenticateUser" and request.method == "POST":
            values = form()
            user = self.user_of_encoded(values.get("username", b"").decode("latin-1"))
            decoded["user"] = user
            expected = self.options["users"].get(user) if user is not None else None
            accepted = expected is not None and values.get("password") == expected.encode("utf-8")
            decoded["accepted"] = accepted
            if not accepted:
                return done(403, b"wrong user name or password")
            token = self.options.get("login_token") or secrets.token_hex(24)
            self.tokens[token] = user
            reply = {"token": token,
                     "user": {"groupId": 3, "u_id": 42, "username": user, "nickname": user.split("@")[0],
                              "superAdmin": False, "groupAdmin": True, "deleted": False}}
            if self.options["login_reply"] == "no_token":
                del reply["token"]
            return done(200, json.dumps(reply).encode("utf-8"))

        authorization = request.headers.get("Authorization", "")
        user = self.tokens.get(authorization[len("Bearer "):]) if authorization.startswith("Bearer ") else None
        if user is None:
            return done(403, b"no valid bearer token")
        decoded["token_user"] = user

        if target.startswith("User/") and target.endswith("/resetPassword") and request.method == "POST":
            # The user name as it arrived (one escaped path part) and decoded; the account's
            # password changes to the decoded new one.
            name = urllib.parse.unquote(request.raw_path.split("/")[-2])
            decoded["user"] = name
            changed = form().get("newPassword")
            if name != user or changed is None:
                return done(403, b"not your account")
            self.options["users"][name] = changed.decode("utf-8", "replace")
            decoded["new_password"] = self.options["users"][name]
            return done(200, b"")
        if target.startswith("User/") and request.method == "GET":
            decoded["user"] = self.user_of_encoded(urllib.parse.unquote(target[len("User/"):]))
            return done(200, json.dumps(self.options["contingents"]).encode("utf-8"))
        if target.startswith("Commands/create/") and request.method == "POST":
            decoded["version"] = urllib.parse.unquote(target[len("Commands/create/"):])
            parts = parse_multipart(request.headers.get("Content-Type", ""), body) or []
            for part in parts:
                if part["name"] == "simName":
                    try:
                        name = self.keys.decode_name(base64.b64decode(part["data_b64"]).decode("ascii"))
                        decoded["simName"] = name.decode("utf-8")
                    except (ValueError, UnicodeDecodeError):
                        decoded["simName"] = None
            return done(200, self.options["create_reply"].encode("utf-8"))
        if target == "Commands/versions" and request.method == "GET":
            versions = self.options["versions"]
            data = versions if isinstance(versions, str) else json.dumps(versions)
            return done(200, data.encode("utf-8"))
        if target == "Commands/listSize" and request.method == "POST":
            return done(200, self.options["list_size_reply"].encode("utf-8"))
        if target == "Commands/list" and request.method == "POST":
            if self.options.get("list_delay_ms", 0) > 0:
                await asyncio.sleep(self.options["list_delay_ms"] / 1000.0)
            decoded["user"] = self.user_of_encoded(form().get("username", b"").decode("latin-1"))
            reply = {"queryList": self.with_encoded_names(self.options["list"])}
            return done(200, json.dumps(reply).encode("utf-8"))
        if target == "Commands/fileSize" and request.method == "GET":
            return done(200, self.options["size_reply"].encode("utf-8"))
        if target == "Commands/file" and request.method == "GET":
            download = self.options["download"]
            mode = download["mode"]
            if mode == "status500":
                return done(500, b"results not available")
            key = "file:" + query.get("queryId", [""])[0]
            cut = mode == "cut_always" or (mode == "cut_first" and key not in self.cut_keys_seen)
            self.cut_keys_seen.add(key)
            if mode == "file":
                with open(download["path"], "rb") as served:
                    data = served.read()
            else:
                data = pattern_bytes(int(download["size"]))
            return await self.stream(request, body, arrival, site, data, cut=cut)
        if target == "Commands/delete" and request.method == "POST":
            decoded["queryId"] = form().get("queryId", b"").decode("latin-1")
            self.deletes += 1
            if self.deletes in self.options.get("delete_refuse", []):
                return done(500, b"delete refused")
            if self.options.get("delete_removes") and isinstance(self.options["list"], list):
                self.options["list"] = [entry for entry in self.options["list"]
                                        if str(entry.get("id")) != decoded["queryId"]]
            return done(200, b"")
        return done(404, b"not found")

    async def stream(self, request, body, arrival, site, data, cut):
        # Recorded on arrival, so that a client that stops the transfer finds its record.
        self.recorder.write(request, body, arrival, site)
        count = len(data)
        response = web.StreamResponse(status=200)
        response.content_length = count
        await response.prepare(request)
        sent = count // 2 if cut else count
        chunk = 64 * 1024
        for start in range(0, sent, chunk):
            await asyncio.sleep(0)  # lets a lost connection be noticed
            if request.transport is None or request.transport.is_closing():
                raise asyncio.CancelledError()  # the client went away
            await response.write(data[start:min(sent, start + chunk)])
        if cut:
            request.transport.close()
            raise asyncio.CancelledError()
        await response.write_eof()
        return response

    async def log_websocket(self, request, site):
        script = self.websocket_script
        end = script.get("end", "answer-close")
        record = {
            "site": site,
            "kind": "websocket",
            "method": request.method,
            "target": request.raw_path,
            "version": "HTTP/%d.%d" % (request.version.major, request.version.minor),
            "fields": [[key.decode("latin-1"), value.decode("latin-1")] for key, value in request.raw_headers],
            "arrival": time.time(),
        }
        if end == "refuse":
            self.recorder.append(record)
            return web.Response(status=403, text="no log websocket here")
        if end == "hang-upgrade":
            self.recorder.append(record)
            await asyncio.sleep(self.life)
            return web.Response(status=503)
        ws = web.WebSocketResponse(autoclose=False, autoping=True)
        await ws.prepare(request)
        try:
            first = await asyncio.wait_for(ws.receive(), timeout=min(30, self.life))
        except asyncio.TimeoutError:
            first = None
        if first is not None and first.type in (web.WSMsgType.TEXT, web.WSMsgType.BINARY):
            data = first.data.encode("utf-8") if first.type == web.WSMsgType.TEXT else first.data
            record["first_type"] = "text" if first.type == web.WSMsgType.TEXT else "binary"
            record["first_message_b64"] = base64.b64encode(data).decode("ascii")
        # Written before any frame goes out, so a client that saw a frame finds the record.
        self.recorder.append(record)
        for frame in script.get("frames", []):
            if "text" in frame:
                await ws.send_str(frame["text"])
            else:
                await ws.send_bytes(base64.b64decode(frame["binary_b64"]))
        if end == "drop":
            request.transport.abort()
            raise asyncio.CancelledError()
        if end == "server-close":
            await ws.close(code=1001, message=b"service going away")
            return ws
        if end == "silent":
            await asyncio.sleep(self.life)
            return ws
        while True:
            message = await ws.receive()
            if message.type == web.WSMsgType.CLOSE:
                # Recorded before the answer, so a client that saw the answer finds it.
                self.recorder.append({"site": site, "kind": "websocket-close", "target": request.raw_path,
                                      "close_code": message.data, "close_reason": message.extra or ""})
                if end == "ignore-close":
                    await asyncio.sleep(self.life)
                else:
                    await ws.close()
                return ws
            if message.type in (web.WSMsgType.CLOSED, web.WSMsgType.ERROR):
                return ws

    async def proxy_connection(self, reader, writer):
        try:
            head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), timeout=min(30, self.life))
        except (asyncio.TimeoutError, asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError):
            writer.close()
            return
        lines = head.decode("latin-1").split("\r\n")
        request_line = lines[0]
        fields = []
        for line in lines[1:]:
            if line:
                key, _, value = line.partition(":")
                fields.append([key, value.strip()])
        pieces = request_line.split(" ")
        method, target = (pieces + ["", ""])[:2]
        self.recorder.append({"site": "proxy", "kind": "proxy", "method": method, "target": target,
                              "request_line": request_line, "fields": fields, "arrival": time.time()})
        if self.proxy_mode == 407:
            writer.write(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                         b"Proxy-Authenticate: Basic realm=\"loopback\"\r\n"
                         b"Content-Length: 9\r\n\r\nno access")
            await writer.drain()
            writer.close()
            return
        host, _, port = target.rpartition(":")
        # Tunnels only to this computer, whatever the client asks.
        if method != "CONNECT" or host not in ("localhost", "127.0.0.1") or not port.isdigit():
            writer.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            await writer.drain()
            writer.close()
            return
        try:
            upstream_reader, upstream_writer = await asyncio.open_connection("127.0.0.1", int(port))
        except OSError:
            writer.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            await writer.drain()
            writer.close()
            return
        writer.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        await writer.drain()

        async def pump(source, sink):
            try:
                while True:
                    data = await source.read(65536)
                    if not data:
                        break
                    sink.write(data)
                    await sink.drain()
            except (ConnectionError, asyncio.CancelledError):
                pass
            finally:
                sink.close()

        await asyncio.gather(pump(reader, upstream_writer), pump(upstream_reader, writer))

    async def silent_connection(self, reader, writer):
        self.silent_writers.append(writer)
        try:
            await reader.read()  # until the peer goes; nothing is ever sent
        except ConnectionError:
            pass
        writer.close()

    async def start_stream_server(self, handler):
        server = await asyncio.start_server(handler, "127.0.0.1", 0)
        self.stream_servers.append(server)
        return server.sockets[0].getsockname()[1]

    async def refuse_port(self, site):
        """Closes the site with every connection and keeps its port bound without listening,
        so that connections to it are refused."""
        runner, port = self.runners.pop(site, (None, None))
        if runner is None:
            return
        await runner.cleanup()
        holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind(("127.0.0.1", port))
        self.refused_sockets.append(holder)

    async def start_site(self, name, ssl_context):
        runner = web.AppRunner(self.build_app(name), access_log=None)
        await runner.setup()
        site = web.TCPSite(runner, "127.0.0.1", 0, ssl_context=ssl_context)
        await site.start()
        port = site._server.sockets[0].getsockname()[1]
        self.runners[name] = (runner, port)
        return port

    async def start(self):
        ca_key, ca_cert, ca_path = make_ca(self.folder, "test", "Helvar3 loopback test CA")
        other_key, other_cert, _ = make_ca(self.folder, "untrusted", "Helvar3 loopback untrusted CA")
        trusted = make_server_certificate(self.folder, "test", ca_key, ca_cert)
        untrusted = make_server_certificate(self.folder, "untrusted", other_key, other_cert)
        return {
            "https_port": await self.start_site("https", trusted),
            "untrusted_https_port": await self.start_site("untrusted", untrusted),
            "http_port": await self.start_site("http", None),
            "closable_http_port": await self.start_site("closable", None),
            "web_https_port": await self.start_site("web", trusted),
            "proxy_port": await self.start_stream_server(self.proxy_connection),
            "silent_port": await self.start_stream_server(self.silent_connection),
            "ca_file": ca_path,
            "public_key": self.keys.public_key_text(),
            "name_key": self.keys.name_key,
            "iv_source": self.keys.iv_source,
            "records_file": self.recorder.path,
        }


async def main_async(arguments):
    service = Service(arguments.folder, arguments.life, json.loads(arguments.options))
    announcement = await service.start()
    sys.stdout.write(json.dumps(announcement) + "\n")
    sys.stdout.flush()

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()

    def wait_for_stdin_end():
        sys.stdin.buffer.read()
        loop.call_soon_threadsafe(stop.set)

    threading.Thread(target=wait_for_stdin_end, daemon=True).start()
    try:
        await asyncio.wait_for(stop.wait(), timeout=arguments.life)
    except asyncio.TimeoutError:
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--folder", required=True, help="folder for the key material and the records")
    parser.add_argument("--life", type=float, default=300, help="seconds after which the service ends")
    parser.add_argument("--options", default="{}", help="JSON object of the REST table's users and replies")
    arguments = parser.parse_args()
    asyncio.run(main_async(arguments))
    # Handlers that still sleep (a stalled reply) must not keep the process.
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    main()
