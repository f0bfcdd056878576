// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Calculator.h"

#include <QByteArray>

#include <optional>

/// Decodes a calculator document through a QJsonDocument tree.
std::optional<Calculator> referenceDecode(const QByteArray &json);
