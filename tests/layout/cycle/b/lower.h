#pragma once

#include "a/upper.h"
