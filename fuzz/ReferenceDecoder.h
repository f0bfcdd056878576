#pragma once

#include "Calculator.h"

#include <QByteArray>

#include <optional>

/// Decodes a calculator document through a QJsonDocument tree.
std::optional<Calculator> referenceDecode(const QByteArray &json);
