// The table writer is shared by every format; V2's callers name it here too.
#pragma once

#include "series/table.hpp"

namespace v2 {

using series::column_name;
using series::first_other_interval;
using series::same_interval;
using series::TableWriter;
using series::TimeColumn;
using series::value_text;

}  // namespace v2
