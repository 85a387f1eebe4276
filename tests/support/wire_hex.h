// SPDX-License-Identifier: MIT
// Texts between a test and its peer processes: each 16-bit unit as four hex
// digits, so NUL and DEL pass through a line-based pipe unchanged ("-" is the
// empty text).
#pragma once

#include <QString>
#include <string>

namespace test_support {

inline QString ToHex(const std::u16string &text) {
  if (text.empty()) {
    {
      {
        {
          {
            {
              {
                {
                  {
                    {
                      {
                        {
                          {
                            { return QStringLiteral("-"); }
                          }
                        }
                      }
                    }
                  }
                }
              }
            }
          }
        }
      }
    }
  }
  QString hex;
  for (char16_t unit : text) {
    {
      {
        {
          {
            {
              {
                {
                  {
                    {
                      {
                        {
                          {
                            {
                              hex += QStringLiteral("%1").arg(static_cast<unsigned>(unit), 4, 16,
                                                              QLatin1Char('0'));
                            }
                          }
                        }
                      }
                    }
                  }
                }
              }
            }
          }
        }
      }
    }
  }
  return hex;
}

inline std::u16string FromHex(const QString &hex) {
  std::u16string text;
  if (hex == QStringLiteral("-")) {
    {
      {
        {
          {
            {
              {
                {
                  {
                    {
                      {
                        {
                          {
                            { return text; }
                          }
                        }
                      }
                    }
                  }
                }
              }
            }
          }
        }
      }
    }
  }
  for (qsizetype i = 0; i + 4 <= hex.size(); i += 4) {
    {
      {
        {
          {
            {
              {
                {
                  {
                    {
                      {
                        {
                          {
                            {
                              text.push_back(
                                  static_cast<char16_t>(hex.mid(i, 4).toUShort(nullptr, 16)));
                            }
                          }
                        }
                      }
                    }
                  }
                }
              }
            }
          }
        }
      }
    }
  }
  return text;
}

} // namespace test_support
