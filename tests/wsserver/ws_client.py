#!/usr/bin/python3
"""A WebSocket upload client for the tests: answers the server's chunk requests the way a
real client does, or misbehaves as told, and prints what the server sent as one JSON object."""
import argparse
import asyncio
import base64
import json
import os
import struct
import sys

import websockets


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--url", required=True)
    p.add_argument("--file", help="bytes to upload")
    p.add_argument("--name", default="upload.swu")
    p.add_argument("--mode", choices=["binary", "base64"], default="binary")
    p.add_argument("--size", type=json.loads, help="announced size (any JSON value); default: the file's")
    p.add_argument("--no-size", action="store_true", help="announce no size at all")
    p.add_argument("--clear", help="ClearFile with this name first")
    p.add_argument("--disconnect-after", type=int, help="close once this many bytes of the file went out")
    p.add_argument("--abort-after", type=int, help="AbortUpload once this many bytes went out")
    p.add_argument("--error-after", type=int, help="UploadStatus with Error once this many bytes went out")
    p.add_argument("--upload-again-after", type=int, help="UploadFile again once this many bytes went out")
    p.add_argument("--oversize", action="store_true", help="answer with a chunk far larger than asked for")
    p.add_argument("--misplace", action="store_true",
                   help="before the last chunk send one at a wrong position, one past the end and one not in base64")
    p.add_argument("--escape", choices=["slash", "all"],
                   help="spell the base64 text of each chunk with escapes: every '/' as '\\/', or every character as \\uXXXX")
    p.add_argument("--silent", action="store_true", help="never answer a chunk request")
    p.add_argument("--second", action="store_true", help="try a second connection during the upload")
    p.add_argument("--stay", action="store_true", help="after the end, stay silent until the server closes")
    p.add_argument("--refuse", help="JSON list of names: send UploadFile for each, collect the answers")
    p.add_argument("--hold-after", type=int,
                   help="once this many bytes went out, create HOLD_FILE.held and wait for HOLD_FILE")
    p.add_argument("--hold-file")
    p.add_argument("--flood", help="send this file's text COUNT times, each followed by an UploadFile the server refuses")
    p.add_argument("--count", type=int, default=1)
    p.add_argument("--timeout", type=float, default=20.0)
    return p.parse_args()


def chunk_message(pos, text, escape):
    """An UploadChunk in one of the spellings JSON allows for its text."""
    if escape == "slash":
        spelled = text.replace("/", "\\/")
    elif escape == "all":
        spelled = "".join("\\u%04x" % ord(c) for c in text)
    else:
        return json.dumps({"UploadChunk": {"Pos": pos, "Data": text}})
    return '{"UploadChunk": {"Pos": %d, "Data": "%s"}}' % (pos, spelled)


async def second_connection_closed(url):
    try:
        async with websockets.connect(url) as ws2:
            await asyncio.wait_for(ws2.recv(), 5.0)
    except websockets.ConnectionClosed:
        return True
    except asyncio.TimeoutError:
        return False
    return False


async def refuse(a, out):
    out["refused"] = []
    async with websockets.connect(a.url) as ws:
        for name in json.loads(a.refuse):
            await ws.send(json.dumps({"UploadFile": {"Name": name, "Size": 10}}))
            out["refused"].append(json.loads(await asyncio.wait_for(ws.recv(), a.timeout)))


async def flood(a, out):
    text = open(a.flood, encoding="utf-8").read()
    async with websockets.connect(a.url, max_size=None) as ws:
        for _ in range(a.count):
            await ws.send(text)
            # Answered in order: once its answer is here, the text before it was read. One
            # at a time, so that no backlog of texts piles up in the server.
            await ws.send(json.dumps({"UploadFile": {"Name": "../probe", "Size": 10}}))
            while True:
                m = json.loads(await asyncio.wait_for(ws.recv(), a.timeout))
                if "RequestChunk" in m:
                    out["requests"].append(m["RequestChunk"])
                if "StopDownload" in m:
                    out["stops"].append(m["StopDownload"])
                    break


async def upload(a, out):
    data = open(a.file, "rb").read() if a.file else b""
    announced = {"Name": a.name}
    if not a.no_size:
        announced["Size"] = a.size if a.size is not None else len(data)
    sent = 0
    second_done = False
    async with websockets.connect(a.url, max_size=None) as ws:
        if a.clear is not None:
            await ws.send(json.dumps({"ClearFile": a.clear}))
        await ws.send(json.dumps({"UploadFile": announced}))
        try:
            while True:
                m = json.loads(await asyncio.wait_for(ws.recv(), a.timeout))
                if "Statistic" in m:
                    out["statistic"] = m["Statistic"]
                    continue
                if "StopDownload" in m:
                    out["stops"].append(m["StopDownload"])
                    if a.stay:
                        continue
                    break
                if "RequestChunk" not in m:
                    continue
                r = m["RequestChunk"]
                out["requests"].append(r)
                if a.second and not second_done:
                    second_done = True
                    out["second_closed"] = await second_connection_closed(a.url)
                if a.silent:
                    continue
                def due(limit):
                    return limit is not None and sent >= limit
                if due(a.disconnect_after):
                    await ws.close()
                    break
                if due(a.abort_after):
                    await ws.send(json.dumps({"AbortUpload": True}))
                    continue
                if due(a.error_after):
                    await ws.send(json.dumps({"UploadStatus": {"Error": True, "Reason": "test says no"}}))
                    continue
                if due(a.hold_after):
                    a.hold_after = None
                    open(a.hold_file + ".held", "w").close()
                    while not os.path.exists(a.hold_file):
                        await asyncio.sleep(0.05)
                    # The server has asked again meanwhile: answer its latest request.
                    continue
                if due(a.upload_again_after):
                    a.upload_again_after = None
                    await ws.send(json.dumps({"UploadFile": announced}))
                    continue
                pos, size = r["Pos"], r["Size"]
                if a.oversize:
                    size *= 100
                chunk = data[pos:pos + size]
                if a.misplace and pos + size == len(data):
                    for bad in ({"Pos": pos + 1, "Data": base64.b64encode(chunk).decode()},
                                {"Pos": pos, "Data": base64.b64encode(chunk + b"0123456789").decode()},
                                {"Pos": pos, "Data": "@@ no base64 @@"}):
                        await ws.send(json.dumps({"UploadChunk": bad}))
                if a.mode == "binary":
                    await ws.send(struct.pack("<i", pos) + chunk)
                else:
                    await ws.send(chunk_message(pos, base64.b64encode(chunk).decode(), a.escape))
                # Counts the file's bytes, not the answers: an answer repeated for a request the
                # server repeated on a busy machine moves the upload no further.
                sent = max(sent, pos + len(chunk))
        except websockets.ConnectionClosed:
            out["closed_by_server"] = True


async def main():
    a = parse_args()
    out = {"requests": [], "stops": [], "statistic": None, "closed_by_server": False}
    if a.refuse:
        await refuse(a, out)
    elif a.flood:
        await flood(a, out)
    else:
        await upload(a, out)
    # The requests themselves are many; the test needs their positions and the last one.
    out["positions"] = [r["Pos"] for r in out["requests"]]
    out["lastRequest"] = out["requests"][-1] if out["requests"] else None
    del out["requests"]
    json.dump(out, sys.stdout)


asyncio.run(main())
