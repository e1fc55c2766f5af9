#pragma once

// Runs one test body over every named model of both kinds.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <karvel/model/brep.h>
#include <karvel/model/section.h>

#include "fixtures.h"

namespace fixtures {

// Runs `body(named model)` over the 3-D models, then the sections, each under its name.
template <typename Body>
void for_each_named(const std::vector<NamedModel<karvel::BRep>>& breps,
                    const std::vector<NamedModel<karvel::Section>>& sections, Body body) {
  for (const auto& named : breps) {
    SCOPED_TRACE(named.name);
    body(named);
  }
  for (const auto& named : sections) {
    SCOPED_TRACE("section " + named.name);
    body(named);
  }
}

}  // namespace fixtures
