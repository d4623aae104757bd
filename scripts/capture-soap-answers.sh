#!/bin/bash
# Captures answers of real SOAP stacks for the SOAP message tests.
#
# Starts two servers on 127.0.0.1 (ports chosen free at run time, each stopping by itself after
# a bounded time): a Python spyne service (Debian's python3-spyne, run with /usr/bin/python3) and
# a Node service built on the npm `soap` package, installed into a temporary folder. Each is sent
# the requests our RPC request class writes (the request-*.xml files of the data folder, byte for
# byte) and its answers are stored beside them, one file per answer, with a line per answer in
# answers.txt giving the HTTP status and content type.
#
# Usage: scripts/capture-soap-answers.sh [output folder]   (default: tests/data/soap)
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$here/tests/data/soap}"
mkdir -p "$out"
tmp="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT

# --- the requests, as ESOAPRPCRequest writes them (compact, one line, no final line break) ---
envelope_start='<?xml version="1.0"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/" soap:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema">'
request() { # file, body content
    printf '%s<soap:Body>%s</soap:Body></soap:Envelope>' "$envelope_start" "$2" >"$out/$1"
}
request request-getorder.xml '<GetOrder xmlns="urn:Orders"><param1>A&amp;B</param1></GetOrder>'
request request-getorder-missing.xml '<GetOrder xmlns="urn:Orders"><param1>missing</param1></GetOrder>'
request request-countitems.xml '<CountItems xmlns="urn:Orders"><param1>A&amp;B</param1><param2>42</param2><param3>true</param3></CountItems>'
request request-getorder-prefixed.xml '<ord:GetOrder xmlns="urn:Orders" xmlns:ord="urn:Orders"><param1>A&amp;B</param1></ord:GetOrder>'
request request-reject.xml '<Reject xmlns="urn:Orders"><param1>A&amp;B</param1></Reject>'

: >"$tmp/answers.txt"
# post name url action request-file answer-file
post() {
    local status type
    read -r status type < <(curl -sS --max-time 20 -o "$out/$5" -w '%{http_code} %{content_type}\n' \
        -H 'Content-Type: text/xml; charset=utf-8' -H "SOAPAction: \"$3\"" \
        --data-binary "@$out/$4" "$2")
    printf '%s\t%s\t%s\t%s\n' "$5" "$status" "$type" "$1" >>"$tmp/answers.txt"
}

# Waits for a server's first output line (its port); gives up after 30 s.
read_port() {
    local file="$1" n=0
    while [ ! -s "$file" ]; do
        n=$((n + 1)); [ "$n" -gt 300 ] && { echo "server did not start: $file" >&2; exit 1; }
        sleep 0.1
    done
    head -n 1 "$file"
}

# --- spyne ---
cat >"$tmp/spyne_server.py" <<'PY'
import sys, threading
from wsgiref.simple_server import make_server, WSGIRequestHandler
from spyne import Application, rpc, ServiceBase, Unicode, Integer, Boolean, Fault
from spyne.protocol.soap import Soap11
from spyne.server.wsgi import WsgiApplication

class OrderService(ServiceBase):
    @rpc(Unicode, _returns=Unicode)
    def GetOrder(ctx, param1):
        if param1 == 'missing':
            raise Fault(faultcode='Client.NotFound', faultstring="No order 'missing'",
                        detail={'OrderId': 'missing'})
        return 'Order %s: 3 items' % param1

    @rpc(Unicode, Integer, Boolean, _returns=Integer)
    def CountItems(ctx, param1, param2, param3):
        return len(param1) + param2 + (1 if param3 else 0)

class Quiet(WSGIRequestHandler):
    def log_message(self, *args):
        pass

app = Application([OrderService], tns='urn:Orders', in_protocol=Soap11(validator=None),
                   out_protocol=Soap11())
server = make_server('127.0.0.1', 0, WsgiApplication(app), handler_class=Quiet)
print(server.server_port, flush=True)
threading.Timer(60, server.shutdown).start()
server.serve_forever()
PY
/usr/bin/python3 "$tmp/spyne_server.py" >"$tmp/spyne.port" 2>"$tmp/spyne.log" &
pids+=($!)
port="$(read_port "$tmp/spyne.port")"
url="http://127.0.0.1:$port/"
post spyne "$url" urn:Orders/GetOrder request-getorder.xml spyne-getorder.xml
post spyne "$url" urn:Orders/GetOrder request-getorder-prefixed.xml spyne-getorder-prefixed.xml
post spyne "$url" urn:Orders/CountItems request-countitems.xml spyne-countitems.xml
post spyne "$url" urn:Orders/GetOrder request-getorder-missing.xml spyne-fault.xml

# --- npm soap ---
(cd "$tmp" && npm install --silent --no-audit --no-fund --no-save soap >/dev/null)
cat >"$tmp/orders.wsdl" <<'WSDL'
<?xml version="1.0" encoding="utf-8"?>
<definitions name="Orders" targetNamespace="urn:Orders" xmlns="http://schemas.xmlsoap.org/wsdl/"
    xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:tns="urn:Orders"
    xmlns:xsd="http://www.w3.org/2001/XMLSchema">
  <types>
    <xsd:schema targetNamespace="urn:Orders" elementFormDefault="qualified">
      <xsd:element name="GetOrder"><xsd:complexType><xsd:sequence>
        <xsd:element name="param1" type="xsd:string"/></xsd:sequence></xsd:complexType></xsd:element>
      <xsd:element name="GetOrderResponse"><xsd:complexType><xsd:sequence>
        <xsd:element name="GetOrderResult" type="xsd:string"/></xsd:sequence></xsd:complexType></xsd:element>
      <xsd:element name="Reject"><xsd:complexType><xsd:sequence>
        <xsd:element name="param1" type="xsd:string"/></xsd:sequence></xsd:complexType></xsd:element>
      <xsd:element name="RejectResponse"><xsd:complexType><xsd:sequence>
        <xsd:element name="RejectResult" type="xsd:string"/></xsd:sequence></xsd:complexType></xsd:element>
    </xsd:schema>
  </types>
  <message name="GetOrderIn"><part name="parameters" element="tns:GetOrder"/></message>
  <message name="GetOrderOut"><part name="parameters" element="tns:GetOrderResponse"/></message>
  <message name="RejectIn"><part name="parameters" element="tns:Reject"/></message>
  <message name="RejectOut"><part name="parameters" element="tns:RejectResponse"/></message>
  <portType name="OrdersPortType">
    <operation name="GetOrder"><input message="tns:GetOrderIn"/><output message="tns:GetOrderOut"/></operation>
    <operation name="Reject"><input message="tns:RejectIn"/><output message="tns:RejectOut"/></operation>
  </portType>
  <binding name="OrdersBinding" type="tns:OrdersPortType">
    <soap:binding style="document" transport="http://schemas.xmlsoap.org/soap/http"/>
    <operation name="GetOrder"><soap:operation soapAction="urn:Orders/GetOrder"/>
      <input><soap:body use="literal"/></input><output><soap:body use="literal"/></output></operation>
    <operation name="Reject"><soap:operation soapAction="urn:Orders/Reject"/>
      <input><soap:body use="literal"/></input><output><soap:body use="literal"/></output></operation>
  </binding>
  <service name="OrdersService">
    <port name="OrdersPort" binding="tns:OrdersBinding"><soap:address location="http://127.0.0.1/orders"/></port>
  </service>
</definitions>
WSDL
cat >"$tmp/soap_server.js" <<'JS'
const fs = require('fs');
const http = require('http');
const soap = require('soap');
const wsdl = fs.readFileSync(process.argv[2], 'utf8');
const service = {
  OrdersService: {
    OrdersPort: {
      GetOrder(args) {
        if (args.param1 === 'missing') {
          // A SOAP 1.1 fault: faultcode, faultstring and detail, answered with status 500.
          throw { Fault: { faultcode: 'soap:Client', faultstring: "No order 'missing'",
                           detail: { OrderId: 'missing' }, statusCode: 500 } };
        }
        return { GetOrderResult: 'Order ' + args.param1 + ': 3 items' };
      },
      Reject() {
        // The Code/Reason/Subcode form, written under the envelope's own prefix.
        throw { Fault: { Code: { Value: 'soap:Sender', Subcode: { value: 'ord:Rejected' } },
                         Reason: { Text: 'Order rejected' }, statusCode: 500 } };
      },
    },
  },
};
const server = http.createServer((req, res) => { res.statusCode = 404; res.end(); });
server.listen(0, '127.0.0.1', () => {
  soap.listen(server, '/orders', service, wsdl);
  console.log(server.address().port);
});
setTimeout(() => process.exit(0), 60000);
JS
(cd "$tmp" && exec node soap_server.js orders.wsdl) >"$tmp/node.port" 2>"$tmp/node.log" &
pids+=($!)
port="$(read_port "$tmp/node.port")"
url="http://127.0.0.1:$port/orders"
post npm-soap "$url" urn:Orders/GetOrder request-getorder.xml npmsoap-getorder.xml
post npm-soap "$url" urn:Orders/GetOrder request-getorder-missing.xml npmsoap-fault.xml
post npm-soap "$url" urn:Orders/Reject request-reject.xml npmsoap-fault-reason.xml

{
    printf '# answer file\tHTTP status\tcontent type\tpeer\n'
    cat "$tmp/answers.txt"
} >"$out/answers.txt"
cat "$out/answers.txt"
