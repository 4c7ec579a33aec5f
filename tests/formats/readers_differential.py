#!/usr/bin/python3
"""Exports read back by the programs that read them.

Generates a notebook whose pages mix every element of the wiki format
with text that is markup somewhere (HTML and script, backticks and
fences, "---", "|", reST and Markdown punctuation, entities, Unicode),
exports it with "quenzo --export" to Markdown and reStructuredText, page
by page and as one file, and reads every file with pandoc's three
Markdown readers (markdown, commonmark, gfm) and with docutils. Each
reading is compared with what the generator put on the page:

- no element the page did not have: no raw HTML (but the anchors and
  sub- and superscripts the Markdown writer writes as HTML), no script,
  no more headings, lists, styles, links, code ... than the page holds;
- every code block and verbatim block read as code, line by line;
- every heading, image, table and horizontal line there;
- the page's text shown as written (witness words, markup characters
  included);
- every link within the export arriving: the file exists and holds the
  anchor the link names;
- no reader warnings.

    readers_differential.py QUENZO [--pages N] [--seed S] [--keep DIR]

Prints its counts; exits 1 when a check fails (with the first faults of
each kind), 77 when pandoc or docutils is missing. Run with the system's
Python (/usr/bin/python3), which has docutils.
"""

import argparse
import collections
import concurrent.futures
import html
import io
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import urllib.parse

SKIP = 77

# ---------------------------------------------------------------------------
# Text that is markup to some reader, and that the wiki reads as text.

HOSTILE_WORDS = [
    '<script>alert(1)</script>', '<img\u00a0src=x\u00a0onerror=alert(2)>', '<b>bold?</b>', '&amp;', '&lt;i&gt;',
    '&#60;script&#62;', '&copy;', '`tick`', '``two``', '```', '*star*', '_under_', '|pipe|', 'a|b',
    '[x](http://evil.example/)', '![i](x.png)', '<http://evil.example/>', '[ref]', '[^1]', '[@cite]', '$x^2$',
    '\\(x\\)', '{=html}', '{.class}', '`x`{=html}', ':role:`x`', 'x_', '`x`_', '|sub|', '[#]_', '::', '..',
    '.. raw:: html', '\\backslash\\', '\\*', '#hash', '@@', 'a@b.example', '100%', '~tilde~', '^caret^', '<!-- c -->',
    '</p>', '\u65e5\u672c\u8a9e', 'e\u0301t\u00e9', '\U0001F389', '\u05e9\u05dc\u05d5\u05dd', '\uff21\uff22',
    'x\u200by', '\u00a0', 'javascript:alert(3)', 'on\u00a0load', '*', '_', '[', ']', '{', '}', '<', '>', '&',
]
# Hostile text at the start of a line, where readers see blocks; none of it
# is a block of the wiki.
LINE_STARTS = [
    '---', '***', '___', '- - -', '# not a heading', '> not a quote', '+ not an item', '- not an item',
    '2) not a number', 'iv. not roman', '(b) not a letter', '| not | a table |',
    ':: not literal', '.. not a comment', '.. _not-a-target:', '.. |x| image:: y.png', ': not a field', '-- dash',
    '<div>not html</div>', '<script>alert(5)</script>', '```', '% not a title',
    'Term', '\\ backslash', '`',
]
# Words that must come out as written: no markup character in them may
# be taken as markup, none may show an escape.
WITNESSES = [
    '<script>alert(1)</script>', '&amp;', '&lt;i&gt;', '`tick`', '*star*', '_under_', '|pipe|', 'x_', '`x`_',
    '[ref]', '[@cite]', '$x^2$', '{=html}', ':role:`x`', '\\backslash\\', '#hash', 'a|b', '[^1]', '~tilde~',
    '^caret^', '100%', '\u65e5\u672c\u8a9e', '\U0001F389', '<http://evil.example/>', '[x](http://evil.example/)',
]
WORDS = ['alpha', 'beta', 'gamma', 'delta', 'note', 'plan', 'text', 'more', 'words', 'here', 'caf\u00e9', 'na\u00efve']
HEADINGS = [
    'Intro', 'Details', 'Q&A: "x" & y', 'Plan (v2)', 'C++ / C#?', '2024-05-01', '\u65e5\u672c\u8a9e', 'Caf\u00e9 cr\u00e8me',
    '*Not* emphasis', 'a_b_c', 'Notes', 'Notes', 'Section 1', 'What\'s new?', '--- dashes ---', 'x <y> & z',
    'Tab\there', '100% done', 'Done!', '`code` here', 'Meeting notes', 'Meeting-notes', 'meeting notes 1',
    "**Bold** start", "''mono'' part", 'Sub_{2} and sup^{3}',
]
CODE_LINES = [
    'x = 1', '', '<script>alert(4)</script>', '```', '````', '~~~', '   ```', '\t\tindented()', '---', '***',
    '.. raw:: html', '::', '| a | b |', '# comment', '$HOME & <tag>', 'if a < b and c > d: pass', '}}}', "'''",
    '\\end{verbatim}', '    four', 'trailing  ', '\u65e5\u672c\u8a9e = "\U0001F389"', '&amp; &lt;',
]
LANGS = ['python', 'c', 'sh', 'javascript', 'dosbatch', '']
PAGE_AREAS = ['Area 0', 'Q&A', 'Caf\u00e9', 'Projects']

SCRIPT_RE = re.compile(r'<\s*script|javascript:|vbscript:|\bon[a-z]+\s*=', re.I)


class Page:
    """A page's wiki text and what a reader must find in it."""

    def __init__(self, name):
        self.name = name
        self.blocks = []
        self.headings = []  # texts, in order
        self.code = []  # contents of code blocks and verbatim blocks
        self.images = 0
        self.tables = 0
        self.lines = 0
        self.lists = 0  # list nodes, nested ones included
        self.quotes = 0  # indented blocks
        self.styles = collections.Counter()
        self.links = 0  # links of any kind
        self.witnesses = []

    def text(self):
        return 'Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n' + ''.join(self.blocks)


def linkable(heading):
    """Whether a link can name the heading: without "#", "|", "]" or markup."""
    return not re.search(r"[#|\]]|\*\*|''|_\{|\^\{", heading)


def file_name(name):
    return name.replace(':', '/').replace(' ', '_')


class Generator:
    def __init__(self, rnd, names):
        self.rnd = rnd
        self.names = names
        self.headings_of = {}  # page name to its heading texts, decided before the pages are written
        self.anchors_of = {}  # and to the names of its anchors

    def words(self, n=None):
        n = n or self.rnd.randint(1, 4)
        return ' '.join(self.rnd.choice(WORDS) for _ in range(n))

    def hostile(self, page, cell=False):
        # A cell of the wiki's tables ends at "|" and takes "\\" as an escape.
        fits = lambda word: not cell or ('|' not in word and '\\' not in word)
        if self.rnd.random() < 0.4:
            word = self.rnd.choice([w for w in WITNESSES if fits(w)])
            page.witnesses.append(word)
        else:
            word = self.rnd.choice([w for w in HOSTILE_WORDS if fits(w)])
        if '://' in word or re.search(r'\w@\w', word):
            page.links += 1  # the wiki links web and mail addresses in text
        return word

    def plain(self, page):
        parts = []
        for _ in range(self.rnd.randint(1, 4)):
            parts.append(self.words() if self.rnd.random() < 0.5 else self.hostile(page))
        return ' '.join(parts)

    def style(self, page, depth=0):
        """A styled piece of text, sometimes with blanks inside its
        markers, sometimes touching the text around it."""
        kind = self.rnd.choice(['strong', 'emphasis', 'mark', 'strike', 'code', 'sub', 'sup'])
        inner = self.words(self.rnd.randint(1, 2))
        if kind != 'code' and depth == 0 and self.rnd.random() < 0.25:
            inner = self.words(1) + ' ' + self.style(page, depth + 1) + ' ' + self.words(1)
        elif kind == 'code' and self.rnd.random() < 0.5:
            inner = self.rnd.choice(['a`b', '``x``', '`', 'a\\b', '<script>', '*x*', '| y', 'x_', '$y$'])
        if self.rnd.random() < 0.3 and kind not in ('sub', 'sup'):
            inner = ' ' + inner + ' '  # blanks inside the markers
        marks = {'strong': ('**', '**'), 'emphasis': ('//', '//'), 'mark': ('__', '__'), 'strike': ('~~', '~~'),
                 'code': ("''", "''"), 'sub': ('_{', '}'), 'sup': ('^{', '}')}[kind]
        page.styles[kind] += 1
        if depth:
            page.styles[kind + ' nested'] += 1
        text = marks[0] + inner + marks[1]
        # The cases of the issue: markers tripled, a style touching a word.
        around = self.rnd.random()
        if kind in ('strong', 'emphasis', 'code') and around < 0.15:
            extra = {'strong': '*', 'emphasis': '/', 'code': "'"}[kind]
            text = extra + text + extra
        elif around < 0.3 and kind not in ('sub', 'sup'):
            text = self.rnd.choice(['x', '(', '"']) + text + self.rnd.choice(['y', ')', '.', '!'])
        return text

    def link(self, page, cell=False):
        page.links += 1
        r = self.rnd.random()
        if r < 0.45:
            target = self.rnd.choice(self.names)
            headings = [h for h in self.headings_of[target] + self.anchors_of[target]
                        if linkable(h)]
            if headings and self.rnd.random() < 0.7:
                heading = self.rnd.choice(headings)
                href = ':' + target + '#' + heading
            else:
                href = ':' + target
        elif r < 0.6:
            own = [h for h in self.headings_of[page.name] + self.anchors_of[page.name]
                   if linkable(h)]
            href = '#' + (self.rnd.choice(own) if own and self.rnd.random() < 0.8 else 'missing-anchor')
        elif r < 0.7:
            href = 'https://example.org/a b?q=1&r=<2>#frag'
        elif r < 0.75:
            href = 'mailto:someone@example.org'
        elif r < 0.85:
            href = 'javascript://%0Aalert(6)'
        else:
            href = ':' + self.rnd.choice(self.names)
        if not cell and self.rnd.random() < 0.5:  # a label's "|" would end a table's cell
            label = self.rnd.choice([self.words, lambda: self.hostile(page, cell=True),
                                     lambda: self.words() + ' ' + self.style(page)])()
            return '[[%s|%s]]' % (href, label.replace(']]', '] ]').replace('|', '/'))
        return '[[%s]]' % href

    def inline(self, page):
        pieces = []
        for _ in range(self.rnd.randint(2, 7)):
            r = self.rnd.random()
            if r < 0.35:
                pieces.append(self.plain(page))
            elif r < 0.6:
                pieces.append(self.style(page))
            elif r < 0.75:
                pieces.append(self.link(page))
            elif r < 0.82:
                pieces.append('@tag%d' % self.rnd.randint(1, 9))
            elif r < 0.9:
                page.images += 1
                pieces.append(self.rnd.choice(['{{./pic.png}}', '{{./pic.png?width=20}}', '{{../shared.png}}']))
            else:
                pieces.append(self.words())
        return ' '.join(pieces)

    def paragraph(self, page):
        lines = []
        for _ in range(self.rnd.randint(1, 3)):
            # What starts a line is text, never a list of the wiki ("* ").
            start = self.rnd.choice(LINE_STARTS) if self.rnd.random() < 0.3 else self.words(1)
            lines.append(start + ' ' + self.inline(page))
        return '\n'.join(lines) + '\n\n'

    def heading(self, page, text, level):
        marks = '=' * (7 - level)
        page.headings.append(text)
        for mark, kind in (('**', 'strong'), ("''", 'code'), ('_{', 'sub'), ('^{', 'sup')):
            page.styles[kind] += mark in text
        return '%s %s %s\n' % (marks, text, marks)

    def code_block(self, page):
        lines = [self.rnd.choice(CODE_LINES) for _ in range(self.rnd.randint(1, 6))]
        if self.rnd.random() < 0.5:
            lines += ['', '<script>alert(4)</script>']
        content = '\n'.join(lines) + '\n'
        kind = self.rnd.random()
        # An object can not hold its own closing line, nor a verbatim block.
        if kind < 0.65:
            content = content.replace('}}}', '} }}')
            page.code.append(content)
            if kind < 0.5:
                lang = self.rnd.choice(LANGS)
                return ('{{{code: lang="%s"' % lang if lang else '{{{code:') + '\n' + content + '}}}\n'
            return '{{{unknown-thing: a="1" b="x y"\n' + content + '}}}\n'
        content = content.replace("'''", "' ''")
        page.code.append(content)
        return "'''\n" + content + "'''\n"

    def table(self, page):
        page.tables += 1
        columns = self.rnd.randint(1, 4)
        makers = [lambda: self.words(1), lambda: self.hostile(page, cell=True), lambda: self.style(page),
                  lambda: self.link(page, cell=True)]
        cell = lambda: self.rnd.choice(makers)().replace('|', '/')
        rows = ['|' + '|'.join(cell() for _ in range(columns)) + '|']
        rows.append('|' + '|'.join(self.rnd.choice(['----', ':---', '---:', ':--:']) for _ in range(columns)) + '|')
        for _ in range(self.rnd.randint(1, 3)):
            rows.append('|' + '|'.join(cell() for _ in range(columns)) + '|')
        return '\n'.join(rows) + '\n\n'

    def bullet_list(self, page):
        numbered = self.rnd.random() < 0.3
        out = []
        page.lists += 1
        level, opened = 0, {0}
        for i in range(self.rnd.randint(1, 5)):
            if i and self.rnd.random() < 0.3 and level < 2:
                level += 1
                page.lists += 1
            elif level and self.rnd.random() < 0.3:
                level -= 1
            if numbered:
                bullet = '%d.' % (i + 1) if level == 0 else ('*' if level == 1 else 'a.')
            else:
                bullet = self.rnd.choice(['*', '[ ]', '[*]', '[x]', '[>]', '[<]'])
            out.append('\t' * level + bullet + ' ' + self.inline(page))
        return '\n'.join(out) + '\n\n'

    def line(self, page):
        page.lines += 1
        return '-----\n'

    def indented(self, page):
        page.quotes += 1
        return '\t' + self.words(1) + ' ' + self.inline(page) + '\n\n'

    def page(self, name):
        page = Page(name)
        headings = list(self.headings_of[name])
        page.blocks.append(self.heading(page, headings.pop(0), 1))
        makers = [self.paragraph] * 4 + [self.code_block, self.table, self.bullet_list, self.line, self.indented]
        for _ in range(self.rnd.randint(3, 9)):
            if headings and self.rnd.random() < 0.35:
                if page.blocks[-1].endswith('\n\n') and self.rnd.random() < 0.5:
                    page.blocks[-1] = page.blocks[-1][:-1]  # a heading right under a line of text
                page.blocks.append(self.heading(page, headings.pop(0), self.rnd.randint(2, 5)))
            maker = self.rnd.choice(makers)
            block = maker(page)
            if maker == self.line and page.blocks and not page.blocks[-1].endswith('\n\n'):
                block = '\n' + block  # a line stands after a line end
            page.blocks.append(block)
        while headings:
            page.blocks.append(self.heading(page, headings.pop(0), 2))
            page.blocks.append(self.paragraph(page))
        # Anchors, one of them perhaps of a heading's name ("Intro").
        for anchor in self.anchors_of[name]:
            page.blocks.append('%s {{id: %s}}%s\n\n' % (self.words(), anchor, self.inline(page)))
        return page


def fixtures():
    """The cases the readers refused or misread, as pages."""
    pages = []
    code = Page('Fixtures:Code')
    code.blocks.append('====== Code ======\nA block with an empty line and a script:\n\n')
    code.headings.append('Code')
    body = 'x = 1\n\n<script>alert(4)</script>\n'
    code.blocks.append('{{{code: lang="python"\n' + body + '}}}\n')
    code.blocks.append("'''\n" + body + "'''\n")
    code.blocks.append('{{{other-thing: a="1"\n' + body + '}}}\n')
    code.code += [body, body, body]
    pages.append(code)

    lines = Page('Fixtures:Lines')
    lines.blocks.append('====== Lines ======\nText above\n-----\nText below\n\n-----\n-----\nend\n')
    lines.headings.append('Lines')
    lines.lines = 3
    pages.append(lines)

    for name in ('Fixtures:Image one', 'Fixtures:Image two'):
        image = Page(name)
        image.blocks.append('====== %s ======\nThe same picture: {{../shared.png}} and {{./pic.png}}\n' % name.split(':')[1])
        image.headings.append(name.split(':')[1])
        image.images = 2
        pages.append(image)

    styles = Page('Fixtures:Styles')
    styles.blocks.append("====== Styles ======\nText *** tripled *** and /// slanted /// and ''' mono ''' end.\n"
                         "Blanks ** in strong ** and // in emphasis // and __ marked __ and ~~ struck ~~.\n"
                         "Touching x**bold**y and (//it//) and a''code''b.\n")
    styles.headings.append('Styles')
    styles.styles.update({'strong': 3, 'emphasis': 3, 'code': 2, 'mark': 1, 'strike': 1})
    styles.witnesses += ['*', '/', "'"]
    pages.append(styles)

    target = Page('Fixtures:B')
    target.blocks.append('====== B ======\n===== Q&A: "x" & y =====\nanswer\n===== 2024 =====\n'
                         '===== \u65e5\u672c\u8a9e =====\n===== Section 1 =====\ndone\n')
    target.headings += ['B', 'Q&A: "x" & y', '2024', '\u65e5\u672c\u8a9e', 'Section 1']
    pages.append(target)
    source = Page('Fixtures:A')
    source.blocks.append('====== A ======\n[[Fixtures:B#Q&A: "x" & y]] [[Fixtures:B#2024]] '
                         '[[Fixtures:B#\u65e5\u672c\u8a9e]] [[Fixtures:B#Section 1]] [[#Q&A: "x" & y]]\n'
                         '===== Q&A: "x" & y =====\n')
    source.headings += ['A', 'Q&A: "x" & y']
    source.links = 5
    pages.append(source)
    return pages


def generate(folder, pages, seed):
    rnd = random.Random(seed)
    names = []
    for i in range(pages):
        area = PAGE_AREAS[i % len(PAGE_AREAS)]
        names.append('%s:Page %d' % (area, i))
    gen = Generator(rnd, names)
    for name in names:
        count = rnd.randint(0, 4)
        own = [name.split(':')[-1]] + rnd.sample(HEADINGS, count)
        gen.headings_of[name] = own
        gen.anchors_of[name] = ['mark-%d' % i for i in range(rnd.randint(0, 2))] + (['Intro'] if rnd.random() < 0.2 else [])
    out = [gen.page(name) for name in names] + fixtures()
    os.makedirs(folder)
    with open(os.path.join(folder, 'notebook.quenzo'), 'w') as f:
        f.write('[Notebook]\nname=Readers\n')
    for area in set(p.name.split(':')[0] for p in out):
        os.makedirs(os.path.join(folder, file_name(area)), exist_ok=True)
        with open(os.path.join(folder, file_name(area), 'shared.png'), 'wb') as f:
            f.write(PNG)
    for page in out:
        path = os.path.join(folder, file_name(page.name) + '.txt')
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(page.text())
        os.makedirs(path[:-4], exist_ok=True)
        with open(os.path.join(path[:-4], 'pic.png'), 'wb') as f:
            f.write(PNG)
    return out


PNG = bytes.fromhex('89504e470d0a1a0a0000000d4948445200000001000000010806000000 1f15c4890000000d49444154789c63'
                    '6001000000050001 0d0a2db40000000049454e44ae426082'.replace(' ', ''))

# ---------------------------------------------------------------------------
# What a reader made of a file.


class Reading:
    def __init__(self, reader, path):
        self.reader = reader
        self.path = path
        self.counts = collections.Counter()
        self.code = []
        self.ids = set()
        self.links = []  # targets of links and images within the export
        self.raw = []  # raw markup the reader passes on
        self.text = []
        self.warnings = []


ANCHOR_RE = re.compile(r'^<a id="([^"]*)">$')
ALLOWED_RAW = re.compile(r'^(?:<a id="[^"]*">|</a>|<a id="[^"]*"></a>|</?sub>|</?sup>)$')

PANDOC_KINDS = {
    'Header': 'headings', 'Image': 'images', 'Table': 'tables', 'HorizontalRule': 'lines', 'BulletList': 'lists',
    'OrderedList': 'lists', 'Strong': 'strong', 'Emph': 'emphasis', 'Strikeout': 'strike', 'Subscript': 'sub',
    'Superscript': 'sup', 'Code': 'code', 'Link': 'links', 'BlockQuote': 'quotes', 'Cite': 'cite', 'Math': 'math',
    'Note': 'note', 'Span': 'span', 'Div': 'div', 'DefinitionList': 'definitions', 'Underline': 'underline',
    'SmallCaps': 'smallcaps',
}


def read_pandoc(reader, path):
    reading = Reading(reader, path)
    run = subprocess.run(['pandoc', '--preserve-tabs', '-f', reader, '-t', 'json', path], capture_output=True, text=True)
    reading.warnings += [line for line in run.stderr.splitlines() if line.strip()]
    if run.returncode != 0:
        reading.warnings.append('pandoc exit %d' % run.returncode)
        return reading
    doc = json.loads(run.stdout)

    def walk(node):
        if isinstance(node, list):
            for item in node:
                walk(item)
            return
        if not isinstance(node, dict):
            return
        kind = node.get('t')
        content = node.get('c')
        if kind in PANDOC_KINDS:
            reading.counts[PANDOC_KINDS[kind]] += 1
        if kind == 'CodeBlock':
            reading.code.append(content[1])
            return
        if kind in ('RawInline', 'RawBlock'):
            fmt, text = content
            for part in re.findall(r'<a id="[^"]*"></a>|<[^>]*>|[^<]+', text):
                if part.strip() and not ALLOWED_RAW.match(part.strip()):
                    reading.raw.append(part)
                for anchor in re.findall(r'<a id="([^"]*)">', part):
                    reading.ids.add(html.unescape(anchor))
            if text == '<sub>' or text == '<sup>':
                reading.counts[text[1:4]] += 1
            return
        if kind == 'Header':
            if content[1][0]:
                reading.ids.add(content[1][0])
        if kind in ('Link', 'Image'):
            target = content[2][0]
            reading.links.append((kind, target))
            walk(content[1])
            return
        if kind == 'Str':
            reading.text.append(content)
        elif kind == 'Code':
            reading.text.append(content[1])
        elif kind == 'Quoted':
            mark = '"' if content[0]['t'] == 'DoubleQuote' else "'"
            reading.text.append(mark)
            walk(content[1])
            reading.text.append(mark)
            return
        elif kind == 'Math':
            reading.text.append(content[1])
        walk(content)

    walk(doc['blocks'])
    return reading


def read_docutils(path):
    import docutils.core
    import docutils.nodes
    import docutils.utils
    reading = Reading('docutils', path)
    stream = io.StringIO()
    with open(path, encoding='utf-8') as f:
        source = f.read()
    try:
        doc = docutils.core.publish_doctree(source, source_path=path, settings_overrides={
            'halt_level': 5, 'report_level': 2, 'warning_stream': stream, '_disable_config': True,
            'file_insertion_enabled': False, 'raw_enabled': False})
    except Exception as error:  # a reader that stops reads nothing
        reading.warnings.append('docutils stopped: %s' % error)
        return reading
    reading.warnings += [line for line in stream.getvalue().splitlines() if re.search(r'\((WARNING|ERROR|SEVERE)/', line)]
    kinds = {
        'title': 'headings', 'subtitle': 'headings', 'image': 'images', 'table': 'tables', 'transition': 'lines',
        'bullet_list': 'lists', 'enumerated_list': 'lists', 'strong': 'strong', 'emphasis': 'emphasis',
        'literal': 'code', 'subscript': 'sub', 'superscript': 'sup', 'block_quote': 'quotes',
        'footnote_reference': 'note', 'citation_reference': 'cite', 'title_reference': 'span', 'math': 'math',
        'definition_list': 'definitions', 'field_list': 'fields', 'option_list': 'options', 'raw': 'raw',
        'problematic': 'problematic', 'doctest_block': 'doctest', 'substitution_reference': 'unresolved',
    }
    for node in doc.traverse():
        name = node.tagname
        if any(parent.tagname == 'substitution_definition' for parent in parents(node)):
            continue  # what the substitutions show is counted where they stand
        if isinstance(node, docutils.nodes.Element):
            reading.ids.update(node['ids'])
        if name in kinds:
            reading.counts[kinds[name]] += 1
        if name == 'table' and isinstance(node.parent, docutils.nodes.table):
            pass
        if name == 'literal_block':
            reading.code.append(node.astext())
        if name == 'raw':
            reading.raw.append(node.astext())
        if name == 'reference':
            reading.counts['links'] += 1
            if 'refuri' in node:
                reading.links.append(('Link', node['refuri']))
            elif 'refid' in node:
                reading.links.append(('Link', '#' + node['refid']))
        if name == 'image':
            reading.links.append(('Image', node['uri']))
        if isinstance(node, docutils.nodes.Text):
            if not any(parent.tagname in ('literal_block', 'comment', 'system_message', 'raw') for parent in parents(node)):
                reading.text.append(node.astext())
    return reading


def parents(node):
    node = node.parent
    while node is not None:
        yield node
        node = node.parent


# ---------------------------------------------------------------------------
# The checks.


class Report:
    def __init__(self):
        self.counts = collections.Counter()
        self.faults = collections.defaultdict(list)

    def fault(self, kind, where, what):
        self.counts[kind] += 1
        self.faults[kind].append('%s: %s' % (where, what))


def expected_of(pages, reader, files):
    """Counts a reading of these pages must match (==) or stay within (<=)."""
    exact, most = collections.Counter(), collections.Counter()
    code = []
    witnesses = []
    for page in pages:
        exact['headings'] += len(page.headings)
        exact['images'] += page.images
        exact['tables'] += page.tables
        exact['lines'] += page.lines
        most['lists'] += page.lists
        most['quotes'] += page.quotes
        most['links'] += page.links + page.images  # an image with a link is a link
        styles = page.styles
        most['emphasis'] += styles['emphasis']
        most['code'] += styles['code']
        if reader == 'docutils':
            # Inline markup does not nest there.
            most['strong'] += styles['strong']
            most['sub'] += styles['sub']
            most['sup'] += styles['sup']
        else:
            most['strong'] += styles['strong'] + styles['mark']
            most['strike'] += styles['strike']
            most['sub'] += styles['sub']
            most['sup'] += styles['sup']
        code += page.code
        witnesses += page.witnesses
    exact['lines'] += files - 1  # the template's line between pages of one file
    if reader == 'commonmark':  # no tables there: their rows are text
        most['tables'] = exact.pop('tables')
    return exact, most, code, witnesses


# pandoc's Markdown reader sets quotes, dashes and ellipses as typography.
SMART = str.maketrans({'\u2018': "'", '\u2019': "'", '\u201c': '"', '\u201d': '"', '\u2013': '--', '\u2014': '---',
                       '\u2026': '...'})


def squeeze(text):
    return re.sub(r'\s+', '', text.translate(SMART))


def check_reading(report, reading, pages, readings_by_path):
    where = '%s %s' % (reading.reader, os.path.relpath(reading.path, report.root))
    for warning in reading.warnings:
        report.fault('reader warnings', where, warning)
    for raw in reading.raw:
        if SCRIPT_RE.search(raw):
            report.fault('live script', where, raw)
        else:
            report.fault('raw markup', where, raw)
    exact, most, code, witnesses = expected_of(pages, reading.reader, report.files_per_output.get(reading.path, 1))
    for kind, count in exact.items():
        if reading.counts[kind] != count:
            report.fault('elements', where, '%d %s, the pages have %d' % (reading.counts[kind], kind, count))
    for kind, count in reading.counts.items():
        if kind not in exact and reading.counts[kind] > most[kind]:
            report.fault('elements', where, '%d %s, the pages have %d' % (reading.counts[kind], kind, most[kind]))
    tab = reading.reader == 'docutils'
    # reStructuredText has no literal block of empty lines only.
    wanted = collections.Counter(normal_code(c, tab) for c in code if not tab or c.strip())
    found = collections.Counter(normal_code(c, tab) for c in reading.code)
    for block, n in (wanted - found).items():
        report.fault('code', where, 'not read as code: %r' % block)
    for block, n in (found - wanted).items():
        report.fault('code', where, 'code the pages do not have: %r' % block)
    text = squeeze(''.join(reading.text))
    for word in witnesses:
        if squeeze(word) not in text:
            report.fault('text', where, 'not shown as written: %r' % word)
    for kind, target in reading.links:
        if SCRIPT_RE.match(target):
            report.fault('live script', where, '%s to %s' % (kind, target))
            continue
        if re.match(r'^[a-zA-Z][a-zA-Z0-9+.-]*:', target):
            continue  # a web address or a mail address
        report.counts['internal links'] += 1
        path, _, fragment = target.partition('#')
        path = urllib.parse.unquote(path)
        fragment = urllib.parse.unquote(fragment)
        file = reading.path if not path else os.path.normpath(os.path.join(os.path.dirname(reading.path), path))
        if not os.path.isfile(file):
            report.fault('dead internal links', where, '%s to %s: no file' % (kind, target))
            continue
        if kind == 'Link' and fragment:
            other = readings_by_path.get((reading.reader, file))
            if other is None:
                report.fault('dead internal links', where, 'link to %s: not an exported page' % target)
            elif fragment not in other.ids:
                report.fault('dead internal links', where, 'link to %s: no such anchor' % target)


def count_files(folder, extension):
    return sum(name.endswith(extension) for _, _, names in os.walk(folder) for name in names)


def normal_code(text, docutils):
    # docutils reads tabs as blanks to the next multiple of 8, drops the
    # blanks at the end of every line of its input, and takes a literal
    # block's lines without the indent they all share and without empty
    # lines at its ends; reStructuredText has no other form of code.
    if docutils:
        text = textwrap.dedent('\n'.join(line.expandtabs(8).rstrip() for line in text.split('\n'))).strip('\n')
    return text.rstrip('\n')


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('quenzo')
    parser.add_argument('--pages', type=int, default=12)
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--keep', help='write the notebook and exports here and keep them')
    parser.add_argument('--show', type=int, default=5, help='faults shown per kind')
    args = parser.parse_args()
    if not shutil.which('pandoc'):
        print('pandoc is not installed: skipped')
        return SKIP
    try:
        import docutils.core  # noqa: F401
    except ImportError:
        print('docutils is not installed for %s: skipped' % sys.executable)
        return SKIP

    work = args.keep or tempfile.mkdtemp(prefix='readers-')
    if args.keep and os.path.exists(work):
        shutil.rmtree(work)
    try:
        return run(args, work)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


def run(args, work):
    notebook = os.path.join(work, 'notebook')
    pages = generate(notebook, args.pages, args.seed)
    env = dict(os.environ)
    for name in ('XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_DATA_HOME'):
        env[name] = os.path.join(work, name.lower())
    # Code blocks go through the source view plugin where it is on, and
    # through the writer's own form for objects where it is off.
    plugin_env = dict(env, XDG_CONFIG_HOME=os.path.join(work, 'plugin-config'))
    os.makedirs(os.path.join(work, 'plugin-config', 'quenzo'))
    with open(os.path.join(work, 'plugin-config', 'quenzo', 'preferences.conf'), 'w') as f:
        f.write('[General]\nplugins=["sourceview"]\n')
    out = os.path.join(work, 'out')
    commands = [
        ([args.quenzo, '--index', notebook], env),
        ([args.quenzo, '--export', notebook, '-o', os.path.join(out, 'md'), '--format', 'markdown'], env),
        ([args.quenzo, '--export', notebook, '-s', '-o', os.path.join(out, 'all.md'), '--format', 'markdown'],
         plugin_env),
        ([args.quenzo, '--export', notebook, '-o', os.path.join(out, 'rst'), '--format', 'rst'], plugin_env),
        ([args.quenzo, '--export', notebook, '-s', '-o', os.path.join(out, 'all.rst'), '--format', 'rst'], env),
    ]
    report = Report()
    report.root = out
    for command, command_env in commands:
        run = subprocess.run(command, capture_output=True, text=True, env=command_env)
        complaints = [line for line in run.stderr.splitlines() if line.strip() and not line.startswith('INFO:')]
        if run.returncode != 0 or complaints:
            report.fault('export', ' '.join(command[1:3]), 'exit %d: %s' % (run.returncode, '\n'.join(complaints[:5])))

    by_file = {}
    for page in pages:
        rel = file_name(page.name)
        by_file[os.path.join(out, 'md', rel + '.md')] = [page]
        by_file[os.path.join(out, 'rst', rel + '.rst')] = [page]
    by_file[os.path.join(out, 'all.md')] = pages
    by_file[os.path.join(out, 'all.rst')] = pages
    # Pages of one file: those of the notebook and the ones its links make.
    report.files_per_output = {
        os.path.join(out, 'all.md'): count_files(os.path.join(out, 'md'), '.md'),
        os.path.join(out, 'all.rst'): count_files(os.path.join(out, 'rst'), '.rst'),
    }
    jobs = []
    for path in by_file:
        if path.endswith('.md'):
            jobs += [(reader, path) for reader in ('markdown', 'commonmark', 'gfm')]
        else:
            jobs.append(('docutils', path))
    readings = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        futures = {}
        for reader, path in jobs:
            if not os.path.isfile(path):
                report.fault('export', path, 'not written')
                continue
            if reader == 'docutils':
                continue
            futures[pool.submit(read_pandoc, reader, path)] = (reader, path)
        for reader, path in jobs:
            if reader == 'docutils' and os.path.isfile(path):
                readings[(reader, path)] = read_docutils(path)
        for future, key in futures.items():
            readings[key] = future.result()
    for (reader, path), reading in sorted(readings.items()):
        check_reading(report, reading, by_file[path], readings)

    files = len([p for p in by_file if os.path.isfile(p)])
    print('pages: %d (%d generated with seed %d, %d fixtures)' % (len(pages), args.pages, args.seed,
                                                                  len(pages) - args.pages))
    print('files: %d, readings: %d' % (files, len(readings)))
    print('internal links and images: %d' % report.counts['internal links'])
    print('reader messages: %d warnings, %d live script, %d dead internal links' % (
        report.counts['reader warnings'], report.counts['live script'], report.counts['dead internal links']))
    for kind in ('raw markup', 'elements', 'code', 'text', 'export'):
        print('%s faults: %d' % (kind, report.counts[kind]))
    failed = False
    for kind, faults in sorted(report.faults.items()):
        failed = True
        print('\n%s (%d):' % (kind, len(faults)))
        for fault in faults[:args.show]:
            print('  ' + fault)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
