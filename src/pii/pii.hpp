#pragma once
// Personal data in text: the nine kinds and their rule-based detector (rules.hpp). Other folders
// include this header only.
#include "pii/rules.hpp"
