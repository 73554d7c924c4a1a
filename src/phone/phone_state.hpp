#pragma once
// The phone inbox's state lives with its public declarations.
#include "phone/phone.hpp"
