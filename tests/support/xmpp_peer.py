#!/usr/bin/env python3
# An independent XMPP client for the chat tests, written with slixmpp, so
# that the two ends of the protocol are not the same code. It logs in,
# joins the room (ready once the room has taken the join), prints one JSON
# line per message it receives and sends what it reads from standard input,
# one command a line:
#   room TEXT          a message to the room
#   chat JID TEXT      a private (chat) message
#   headline JID TEXT  a headline (the program's control messages)
#   cutfile JID NAME SIZE SENT
#                      offers a file of SIZE bytes (stream initiation, in
#                      band only), sends its first SENT bytes once accepted
#                      and then vanishes: the process ends without closing
#                      the stream or the connection
#   dupfile JID NAME SIZE METHOD [PROXYJID PROXYPORT]
#                      offers a file of SIZE bytes (byte i is i % 251) under
#                      the stream id 'dup1' over METHOD (ibb, or s5b through
#                      the proxy), sends half of it once accepted, offers a
#                      second file (second.bin) under the same stream id,
#                      then sends the rest and closes the stream
#   offers JID COUNT [NAME]
#                      offers COUNT files (in band) at once, each under its
#                      own stream id (named NAME, or offerN.bin), and prints
#                      each answer
#   offer JID SID NAME SIZE
#                      offers one file (in band) under the stream id SID,
#                      with the name and size given as they are (a size may
#                      be negative), and prints the answer
#   sendfile JID SID NAME SIZE [PAUSE]
#                      offers a file of SIZE bytes (byte i is i % 251) in
#                      band under the stream id SID and, once accepted,
#                      sends it whole and closes the stream; prints the
#                      answer and, at the end, the bytes sent (and the
#                      error that ended the stream, if any). With PAUSE, it
#                      stops after that many bytes, prints 'paused' and goes
#                      on at 'resume SID'
#   resume SID         goes on with a paused sendfile
#   rawoffer JSON      offers one file (in band) as the JSON object
#                      {"to", "sid", "name", "size"} says: any name, the size
#                      as raw text (null: no size at all); prints the answer
#                      with the refusal's text, if any
#   quit               logs out and ends
# Usage: xmpp_peer.py JID PASSWORD PORT ROOM NICK
import asyncio
import base64
import hashlib
import json
import os
import sys
import xml.etree.ElementTree as ET

import slixmpp
import slixmpp.exceptions


class Peer(slixmpp.ClientXMPP):
    def __init__(self, jid, password, room, nick):
        super().__init__(jid, password)
        self.room = room
        self.nick = nick
        self.resumes = {}  # paused sendfiles, by stream id
        self.inbuf = b''   # standard input not yet a whole line
        self.register_plugin('xep_0045')
        self.add_event_handler('session_start', self.start)
        self.add_event_handler('message', self.on_message)
        self.add_event_handler('groupchat_message', self.on_groupchat)
        self.add_event_handler('disconnected', lambda _e: os._exit(0))

    def emit(self, obj):
        print(json.dumps(obj), flush=True)

    async def start(self, _event):
        self.send_presence()
        await self.get_roster()
        # Ready once the room has taken the join (its echo of this user's
        # own presence): the join asks for no history, so a room message
        # sent before that would never reach this peer.
        joined = asyncio.get_event_loop().create_future()
        def on_self_presence(_presence):
            if not joined.done():
                joined.set_result(True)
        self.add_event_handler('muc::%s::self-presence' % slixmpp.JID(self.room).bare, on_self_presence)
        self.plugin['xep_0045'].join_muc(self.room, self.nick)
        try:
            await asyncio.wait_for(joined, 20)
        except asyncio.TimeoutError:
            pass
        asyncio.get_event_loop().add_reader(sys.stdin, self.on_stdin)
        self.emit({'event': 'ready'})

    def on_stdin(self):
        # Read from the descriptor itself: several commands may come in one
        # read, and a buffered reader would keep the later ones until more
        # input came.
        data = os.read(sys.stdin.fileno(), 65536)
        if not data:
            os._exit(0)
        self.inbuf += data
        while b'\n' in self.inbuf:
            line, _, self.inbuf = self.inbuf.partition(b'\n')
            self.on_command(line.decode('utf-8'))

    def on_command(self, line):
        cmd, _, rest = line.partition(' ')
        if cmd == 'room':
            self.send_message(mto=self.room, mbody=rest, mtype='groupchat')
        elif cmd == 'chat':
            to, _, text = rest.partition(' ')
            self.send_message(mto=to, mbody=text, mtype='chat')
        elif cmd == 'headline':
            to, _, text = rest.partition(' ')
            self.send_message(mto=to, mbody=text, mtype='headline')
        elif cmd == 'dupfile':
            args = rest.split(' ')
            asyncio.ensure_future(self.dup_file(*args))
            return
        elif cmd == 'offers':
            to, count, *name = rest.split(' ', 2)
            for i in range(int(count)):
                asyncio.ensure_future(self.one_offer(to, i, name[0] if name else 'offer%d.bin' % i))
            return
        elif cmd == 'offer':
            to, sid, name, size = rest.split(' ')
            asyncio.ensure_future(self.sid_offer(to, sid, name, int(size)))
            return
        elif cmd == 'sendfile':
            to, sid, name, size, *pause = rest.split(' ')
            asyncio.ensure_future(self.send_file(to, sid, name, int(size), int(pause[0]) if pause else -1))
            return
        elif cmd == 'resume':
            self.resumes.pop(rest).set_result(True)
            return
        elif cmd == 'rawoffer':
            asyncio.ensure_future(self.raw_offer(json.loads(rest)))
            return
        elif cmd == 'quit':
            self.disconnect()
            return
        elif cmd == 'cutfile':
            to, name, size, sent = rest.split(' ')
            asyncio.ensure_future(self.cut_file(to, name, int(size), int(sent)))
            return
        self.emit({'event': 'sent', 'cmd': cmd})

    async def cut_file(self, to, name, size, sent):
        sid = 'cut1'
        si = ET.fromstring(
            "<si xmlns='http://jabber.org/protocol/si' id='%s' "
            "profile='http://jabber.org/protocol/si/profile/file-transfer'>"
            "<file xmlns='http://jabber.org/protocol/si/profile/file-transfer' name='%s' size='%d'/>"
            "<feature xmlns='http://jabber.org/protocol/feature-neg'><x xmlns='jabber:x:data' type='form'>"
            "<field var='stream-method' type='list-single'><option><value>http://jabber.org/protocol/ibb</value>"
            "</option></field></x></feature></si>" % (sid, name, size))
        iq = self.make_iq_set(ito=to)
        iq.append(si)
        try:
            await iq.send(timeout=120)
        except Exception as e:  # declined or gone
            self.emit({'event': 'refused', 'error': str(e)})
            return
        self.emit({'event': 'accepted'})
        block = 4096
        iq = self.make_iq_set(ito=to)
        iq.append(ET.fromstring("<open xmlns='http://jabber.org/protocol/ibb' block-size='%d' sid='%s' "
                                "stanza='iq'/>" % (block, sid)))
        await iq.send(timeout=30)
        done, seq = 0, 0
        while done < sent:
            n = min(block, sent - done)
            data = ET.fromstring("<data xmlns='http://jabber.org/protocol/ibb' seq='%d' sid='%s'>%s</data>"
                                 % (seq, sid, base64.b64encode(os.urandom(n)).decode()))
            iq = self.make_iq_set(ito=to)
            iq.append(data)
            await iq.send(timeout=30)
            done += n
            seq += 1
        self.emit({'event': 'cut', 'bytes': done})
        os._exit(0)

    def offer_iq(self, to, sid, name, size, method):
        iq = self.make_iq_set(ito=to)
        iq.append(ET.fromstring(
            "<si xmlns='http://jabber.org/protocol/si' id='%s' "
            "profile='http://jabber.org/protocol/si/profile/file-transfer'>"
            "<file xmlns='http://jabber.org/protocol/si/profile/file-transfer' name='%s' size='%d'/>"
            "<feature xmlns='http://jabber.org/protocol/feature-neg'><x xmlns='jabber:x:data' type='form'>"
            "<field var='stream-method' type='list-single'><option><value>%s</value>"
            "</option></field></x></feature></si>" % (sid, name, size, method)))
        return iq

    async def answer(self, iq, timeout):
        try:
            await iq.send(timeout=timeout)
            return 'accepted'
        except slixmpp.exceptions.IqError as e:
            return 'refused:' + e.iq['error']['condition']
        except slixmpp.exceptions.IqTimeout:
            return 'timeout'

    async def one_offer(self, to, i, name):
        result = await self.answer(self.offer_iq(to, 'many%d' % i, name, 1000,
                                                 'http://jabber.org/protocol/ibb'), 600)
        self.emit({'event': 'offer', 'n': i, 'result': result})

    async def sid_offer(self, to, sid, name, size):
        result = await self.answer(self.offer_iq(to, sid, name, size, 'http://jabber.org/protocol/ibb'), 600)
        self.emit({'event': 'offer', 'sid': sid, 'result': result})

    async def send_file(self, to, sid, name, size, pause):
        result = await self.answer(self.offer_iq(to, sid, name, size, 'http://jabber.org/protocol/ibb'), 600)
        self.emit({'event': 'sendfile', 'sid': sid, 'result': result})
        if result != 'accepted':
            return
        block = 4096
        iq = self.make_iq_set(ito=to)
        iq.append(ET.fromstring("<open xmlns='http://jabber.org/protocol/ibb' block-size='%d' sid='%s' "
                                "stanza='iq'/>" % (block, sid)))
        await iq.send(timeout=30)
        data = bytes(i % 251 for i in range(size))
        for seq, at in enumerate(range(0, size, block)):
            if 0 <= pause <= at and sid not in self.resumes:
                self.resumes[sid] = asyncio.get_event_loop().create_future()
                self.emit({'event': 'paused', 'sid': sid, 'bytes': at})
                await self.resumes[sid]
                pause = -1
            iq = self.make_iq_set(ito=to)
            iq.append(ET.fromstring("<data xmlns='http://jabber.org/protocol/ibb' seq='%d' sid='%s'>%s</data>"
                                    % (seq % 65536, sid, base64.b64encode(data[at:at + block]).decode())))
            try:
                await iq.send(timeout=30)
            except Exception as e:  # the receiver ended the stream
                self.emit({'event': 'sendfile-end', 'sid': sid, 'bytes': at, 'error': str(e)})
                return
        iq = self.make_iq_set(ito=to)
        iq.append(ET.fromstring("<close xmlns='http://jabber.org/protocol/ibb' sid='%s'/>" % sid))
        try:
            await iq.send(timeout=30)
        except Exception:
            pass
        self.emit({'event': 'sendfile-end', 'sid': sid, 'bytes': size, 'error': ''})

    async def raw_offer(self, o):
        iq = self.make_iq_set(ito=o['to'])
        si = ET.Element('{http://jabber.org/protocol/si}si',
                        {'id': o['sid'], 'profile': 'http://jabber.org/protocol/si/profile/file-transfer'})
        attrs = {'name': o['name']}
        if o.get('size') is not None:
            attrs['size'] = o['size']
        ET.SubElement(si, '{http://jabber.org/protocol/si/profile/file-transfer}file', attrs)
        si.append(ET.fromstring(
            "<feature xmlns='http://jabber.org/protocol/feature-neg'><x xmlns='jabber:x:data' type='form'>"
            "<field var='stream-method' type='list-single'><option><value>http://jabber.org/protocol/ibb</value>"
            "</option></field></x></feature>"))
        iq.append(si)
        text = ''
        try:
            await iq.send(timeout=600)
            result = 'accepted'
        except slixmpp.exceptions.IqError as e:
            result = 'refused:' + e.iq['error']['condition']
            text = e.iq['error']['text']
        except slixmpp.exceptions.IqTimeout:
            result = 'timeout'
        self.emit({'event': 'rawoffer', 'sid': o['sid'], 'result': result, 'text': text})

    async def dup_file(self, to, name, size, method, proxy_jid=None, proxy_port=None):
        size = int(size)
        sid = 'dup1'
        ns = 'http://jabber.org/protocol/ibb' if method == 'ibb' else 'http://jabber.org/protocol/bytestreams'
        first = await self.answer(self.offer_iq(to, sid, name, size, ns), 60)
        self.emit({'event': 'first', 'result': first})
        if first != 'accepted':
            return
        data = bytes(i % 251 for i in range(size))
        block = 4096
        seq = 0
        writer = None
        if method == 'ibb':
            iq = self.make_iq_set(ito=to)
            iq.append(ET.fromstring("<open xmlns='http://jabber.org/protocol/ibb' block-size='%d' sid='%s' "
                                    "stanza='iq'/>" % (block, sid)))
            await iq.send(timeout=30)
        else:
            port = int(proxy_port)
            iq = self.make_iq_set(ito=to)
            iq.append(ET.fromstring("<query xmlns='http://jabber.org/protocol/bytestreams' sid='%s' mode='tcp'>"
                                    "<streamhost jid='%s' host='127.0.0.1' port='%d'/></query>"
                                    % (sid, proxy_jid, port)))
            await iq.send(timeout=30)
            reader, writer = await asyncio.open_connection('127.0.0.1', port)
            writer.write(b'\x05\x01\x00')
            await writer.drain()
            await reader.readexactly(2)
            dest = hashlib.sha1((sid + str(self.boundjid.full) + to).encode()).hexdigest().encode()
            writer.write(b'\x05\x01\x00\x03' + bytes([len(dest)]) + dest + b'\x00\x00')
            await writer.drain()
            await reader.readexactly(5 + len(dest) + 2)
            act = self.make_iq_set(ito=proxy_jid)
            act.append(ET.fromstring("<query xmlns='http://jabber.org/protocol/bytestreams' sid='%s'>"
                                     "<activate>%s</activate></query>" % (sid, to)))
            await act.send(timeout=30)

        async def send_part(lo, hi):
            nonlocal seq
            if writer is not None:
                writer.write(data[lo:hi])
                await writer.drain()
                return
            for at in range(lo, hi, block):
                piece = data[at:min(at + block, hi)]
                iq = self.make_iq_set(ito=to)
                iq.append(ET.fromstring("<data xmlns='http://jabber.org/protocol/ibb' seq='%d' sid='%s'>%s</data>"
                                        % (seq, sid, base64.b64encode(piece).decode())))
                await iq.send(timeout=30)
                seq += 1

        half = size // 2
        await send_part(0, half)
        # The second offer under the id of the stream that is still moving.
        second = await self.answer(self.offer_iq(to, sid, 'second.bin', 1000, ns), 30)
        self.emit({'event': 'second', 'result': second})
        await send_part(half, size)
        if writer is not None:
            writer.close()
        else:
            iq = self.make_iq_set(ito=to)
            iq.append(ET.fromstring("<close xmlns='http://jabber.org/protocol/ibb' sid='%s'/>" % sid))
            try:
                await iq.send(timeout=30)
            except Exception:
                pass
        self.emit({'event': 'sent', 'bytes': size})

    def on_message(self, msg):
        if msg['type'] in ('chat', 'normal', 'headline'):
            self.emit({'type': msg['type'], 'from': str(msg['from']), 'body': msg['body']})

    def on_groupchat(self, msg):
        self.emit({'type': 'groupchat', 'from': str(msg['from']), 'body': msg['body']})


def main():
    jid, password, port, room, nick = sys.argv[1:6]
    peer = Peer(jid, password, room, nick)
    peer.connect(('127.0.0.1', int(port)), disable_starttls=True)
    peer.process(forever=True)


if __name__ == '__main__':
    main()
