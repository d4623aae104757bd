#!/usr/bin/env node
// A SOAP 1.1 RPC service written with the npm `soap` package, for the web service tests, on
// 127.0.0.1 (install with `npm ci` in this folder). Prints "PORT <n>" once listening; exits after
// --lifetime seconds or when its standard input closes. GET /_control/stats answers the number of
// client connections accepted (control connections not counted). Idle keep-alive connections are
// closed after 5 s, as node's HTTP server does by default.
//
// Methods of namespace urn:Test at /soap, chosen by SOAPAction, parameters param1, param2:
//   Echo(text) -> text     Add(a, b) -> a + b     IsPositive(n) -> n > 0
//   Fail(text)             a plain SOAP fault (status 500)
//   VendorError(n, msg)    a fault whose detail holds the vendor Error record (status 500)
//   VendorError200(n, msg) the same fault with status 200, as the package answers thrown faults

'use strict';

const http = require('http');
const path = require('path');
const soap = require(path.join(__dirname, 'node_modules', 'soap'));

const lifetimeArg = process.argv.indexOf('--lifetime');
const lifetime = lifetimeArg > 0 ? Number(process.argv[lifetimeArg + 1]) : 120;

const operations = {
  Echo: { in: [['param1', 'xsd:string']], out: [['EchoResult', 'xsd:string']] },
  Add: { in: [['param1', 'xsd:int'], ['param2', 'xsd:int']], out: [['AddResult', 'xsd:int']] },
  IsPositive: { in: [['param1', 'xsd:int']], out: [['IsPositiveResult', 'xsd:boolean']] },
  Fail: { in: [['param1', 'xsd:string']], out: [] },
  VendorError: { in: [['param1', 'xsd:int'], ['param2', 'xsd:string']], out: [] },
  VendorError200: { in: [['param1', 'xsd:int'], ['param2', 'xsd:string']], out: [] },
};

function wsdl() {
  const parts = (list) => list.map(([n, t]) => `<part name="${n}" type="${t}"/>`).join('');
  let messages = '', portOps = '', bindingOps = '';
  for (const [name, op] of Object.entries(operations)) {
    messages += `<message name="${name}Request">${parts(op.in)}</message>`;
    messages += `<message name="${name}Response">${parts(op.out)}</message>`;
    portOps += `<operation name="${name}"><input message="tns:${name}Request"/>` +
      `<output message="tns:${name}Response"/></operation>`;
    const body = '<soap:body use="literal" namespace="urn:Test"/>';
    bindingOps += `<operation name="${name}"><soap:operation soapAction="urn:Test/${name}"/>` +
      `<input>${body}</input><output>${body}</output></operation>`;
  }
  return `<?xml version="1.0"?>
<definitions name="TestService" targetNamespace="urn:Test" xmlns:tns="urn:Test"
  xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/"
  xmlns:xsd="http://www.w3.org/2001/XMLSchema">
${messages}
<portType name="TestPort">${portOps}</portType>
<binding name="TestBinding" type="tns:TestPort">
<soap:binding style="rpc" transport="http://schemas.xmlsoap.org/soap/http"/>${bindingOps}</binding>
<service name="TestService"><port name="TestPort" binding="tns:TestBinding">
<soap:address location="http://127.0.0.1/soap"/></port></service>
</definitions>`;
}

function vendorFault(args, statusCode) {
  const error = { ErrorNumber: String(args.param1), ErrorSource: 'TestService', Fatal: 'true' };
  if (args.param2) error.ErrorMessage = String(args.param2);
  const fault = { faultcode: 'soap:Server', faultstring: 'Vendor failure', detail: { Error: error } };
  if (statusCode) fault.statusCode = statusCode;
  return { Fault: fault };
}

const service = {
  TestService: {
    TestPort: {
      Echo: (args) => ({ EchoResult: args.param1 === undefined ? '' : String(args.param1) }),
      Add: (args) => ({ AddResult: Number(args.param1) + Number(args.param2) }),
      IsPositive: (args) => ({ IsPositiveResult: Number(args.param1) > 0 }),
      Fail: (args) => {
        throw { Fault: { faultcode: 'soap:Server', faultstring: 'Plain failure: ' + args.param1, statusCode: 500 } };
      },
      VendorError: (args) => { throw vendorFault(args, 500); },
      VendorError200: (args) => { throw vendorFault(args, 0); },
    },
  },
};

let connections = 0;
const server = http.createServer((req, res) => {
  res.statusCode = 404;
  res.end();
});
soap.listen(server, '/soap', service, wsdl());

// Counts the connections of SOAP requests and answers the control request before the package
// sees it.
const emit = server.emit;
server.emit = function (event, req, res) {
  if (event === 'request') {
    if (req.url === '/_control/stats') {
      const out = JSON.stringify({ connections });
      res.writeHead(200, { 'Content-Length': Buffer.byteLength(out), Connection: 'close' });
      res.end(out);
      return true;
    }
    if (!req.socket.vovozeCounted) {
      req.socket.vovozeCounted = true;
      connections += 1;
    }
  }
  return emit.apply(this, arguments);
};

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`PORT ${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
setTimeout(() => process.exit(0), lifetime * 1000).unref();
