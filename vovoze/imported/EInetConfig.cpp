/*
 * Defines the special members of both classes out of line, all defaulted, so a copy is memberwise
 * and the virtual destructors are emitted here.
 */
#include <vovoze/imported/EInetConfig.h>

ESaveInetConfig::ESaveInetConfig() = default;
ESaveInetConfig::ESaveInetConfig(ESaveInetConfig const& other) = default;
ESaveInetConfig& ESaveInetConfig::operator=(ESaveInetConfig const& other) = default;
ESaveInetConfig::~ESaveInetConfig() = default;

QORWebIdent::QORWebIdent() = default;
QORWebIdent::QORWebIdent(QORWebIdent const& other) = default;
QORWebIdent& QORWebIdent::operator=(QORWebIdent const& other) = default;
QORWebIdent::~QORWebIdent() = default;
