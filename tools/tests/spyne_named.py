#!/usr/bin/python3
"""The spyne test service of tests/peers with parameters named as a service author names them:
Add(a, b) -> a + b and Greet(name, polite) -> text, in namespace urn:Named. Same command line and
life cycle as tests/peers/soap_spyne.py."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "peers"))

import soap_spyne  # noqa: E402
from spyne import Application, Boolean, Integer, ServiceBase, Unicode, rpc  # noqa: E402
from spyne.protocol.soap import Soap11  # noqa: E402
from spyne.server.wsgi import WsgiApplication  # noqa: E402


class NamedService(ServiceBase):
    @rpc(Integer, Integer, _returns=Integer)
    def Add(ctx, a, b):
        return a + b

    @rpc(Unicode, Boolean, _returns=Unicode)
    def Greet(ctx, name, polite):
        return ("Good day, %s" if polite else "Hi %s") % name


soap_spyne.APP = WsgiApplication(Application([NamedService], tns="urn:Named",
                                             in_protocol=Soap11(validator=None), out_protocol=Soap11()))

if __name__ == "__main__":
    soap_spyne.main()
