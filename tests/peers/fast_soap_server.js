#!/usr/bin/env node
// A minimal SOAP answerer for the call benchmark, on 127.0.0.1: every POST gets the same small
// response envelope (text/xml, keep-alive), so that the client's cost is what is measured.
// Prints "PORT <n>"; exits after --lifetime seconds or when its standard input closes.

'use strict';

const http = require('http');

const lifetimeArg = process.argv.indexOf('--lifetime');
const lifetime = lifetimeArg > 0 ? Number(process.argv[lifetimeArg + 1]) : 300;

const answer = Buffer.from(
  '<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">' +
  '<soap:Body><EchoResponse xmlns="urn:Test"><EchoResult>pong</EchoResult></EchoResponse></soap:Body></soap:Envelope>');

const server = http.createServer((req, res) => {
  req.on('data', () => {});
  req.on('end', () => {
    res.writeHead(200, { 'Content-Type': 'text/xml; charset=utf-8', 'Content-Length': answer.length });
    res.end(answer);
  });
});
server.keepAliveTimeout = 30000;
server.listen(0, '127.0.0.1', () => process.stdout.write(`PORT ${server.address().port}\n`));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
setTimeout(() => process.exit(0), lifetime * 1000).unref();
