#pragma once

// GoogleTest expectations shared by the tests that ride the same material two ways and
// require the same result bit for bit.
//
//   expectSameExchange (a, b)   every published value of two snapshots
//   expectSameHistory (p, q)    all 600 history points of two processors

#include "ProcessorHarness.h"

namespace testsupport
{
void expectSameExchange (const ExchangeSnapshot& a, const ExchangeSnapshot& b);
void expectSameHistory (const TovelProcessor& a, const TovelProcessor& b);
} // namespace testsupport
