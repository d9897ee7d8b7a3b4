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
# Usage: xmpp_peer.py JID PASSWORD PORT ROOM NICK
import asyncio
import base64
import json
import os
import sys
import xml.etree.ElementTree as ET

import slixmpp


class Peer(slixmpp.ClientXMPP):
    def __init__(self, jid, password, room, nick):
        super().__init__(jid, password)
        self.room = room
        self.nick = nick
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
        line = sys.stdin.readline()
        if not line:
            os._exit(0)
        cmd, _, rest = line.rstrip('\n').partition(' ')
        if cmd == 'room':
            self.send_message(mto=self.room, mbody=rest, mtype='groupchat')
        elif cmd == 'chat':
            to, _, text = rest.partition(' ')
            self.send_message(mto=to, mbody=text, mtype='chat')
        elif cmd == 'headline':
            to, _, text = rest.partition(' ')
            self.send_message(mto=to, mbody=text, mtype='headline')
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
